# Cross-compiles for 32-bit Windows with MinGW-w64; Wine runs the results.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_prefix i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${_prefix}-gcc-posix ${_prefix}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${_prefix}-g++-posix ${_prefix}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${_prefix}-windres)
foreach(_tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER)
  if(NOT ${_tool})
    message(FATAL_ERROR "${_prefix} toolchain not found (${_tool}); run scripts/setup.sh")
  endif()
endforeach()

find_program(WINE_PROGRAM NAMES wine)
if(NOT WINE_PROGRAM)
  message(FATAL_ERROR "wine not found; run scripts/setup.sh")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})

set(CMAKE_FIND_ROOT_PATH /usr/${_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(MINGW_DLLTOOL NAMES ${_prefix}-dlltool)
find_program(MINGW_OBJDUMP NAMES ${_prefix}-objdump)
find_program(MINGW_WINDMC NAMES ${_prefix}-windmc)
