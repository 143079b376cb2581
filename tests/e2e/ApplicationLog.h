#pragma once
// The events that the tool and the check write, read back from the system's
// Application log: the Windows form of the event tests, which read Wine's
// trace of its event log functions under Wine.
#include <string>
#include <vector>

struct Event {
    unsigned type = 0;
    unsigned id = 0;
    std::vector<std::wstring> inserts;
};

class ApplicationLog {
public:
    // Writes a marker of its own and reads it back: what is written from now
    // on can be told apart from what came before.
    ApplicationLog();

    // The log gives back what was written to it; else `why` says what it
    // answered (a refusal and its error, or an event taken and not given back).
    bool Readable(std::string& why) const;
    // The events of the source "Tamrel Detect Tool" since the last marker, in
    // order. A new marker, once it shows, closes them: whatever a finished run
    // wrote came before it.
    std::vector<Event> Since();

private:
    // Writes a marker and returns the number of its record; 0 when it never showed.
    unsigned long Mark();

    unsigned long mark_ = 0;
    unsigned counter_ = 0;
    std::string answer_;  // what the log answered where a marker did not show
};
