// The time-stamping log "log/StampLog.txt" in the settings folder: one line per generated time
// stamp, kept tamper-evident by HashLogDirector with the Stamper's digest mask (the log view
// reads it with the same mask).
#ifndef LVSTAMPEREX_STAMPLOG_H
#define LVSTAMPEREX_STAMPLOG_H

#include "Afx.h"
#include "HostAbi.h"

#include <cstdint>

class StamperEnvWindows;
class TimeStamp;

// One fixed value for every build that reads the same log.
inline constexpr std::uint8_t kStampLogDigestMask = 0x5C;

// The stamp time as the log and the finish dialog show it: seconds since 1970 plus the offset
// (seconds), as UTC "YYYY/MM/DD hh:mm:ss " followed by the zone text.
CString FormatStampTimeText(std::int64_t seconds, std::int64_t offsetSeconds, const char* zoneText);

// A log line: the four values 0, 0, the time text and the file path, each in double quotes (a
// quote inside doubled, so a path holding one reads back whole), separated by commas.
CString FormatStampLogLine(const char* timeText, const char* path);

// Appends the line for the stamp (time from the stamp, zone offset and text from the shared
// settings, the document's file path) to the log, keeping at most the settings' NumMaxLog lines.
// A log found damaged is reported with 5189 (copied aside to the backup) or 5190 (emptied); the
// new line is written all the same. Answers false when the log reported a problem.
bool AppendStampLog(const TimeStamp* stamp, host::PDDoc doc, StamperEnvWindows* settings, HWND owner);

#endif
