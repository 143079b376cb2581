@echo off
rem Runs every test program of this bundle: from an elevated Command Prompt,
rem in a throwaway account or virtual machine (see README.txt).
"%~dp0RunTests.exe" %*
exit /b %ERRORLEVEL%
