// The checks on the files of a command line that come before anything is written: a
// user's file is never replaced because a name was mistyped or forgotten.
#pragma once

#include <string>

// The full form of a path; past the system's short limit the long form ("\\?\"), which
// the wide calls need.
std::string FullPath(const std::string& path);
// Whether the two names reach one file (links, case, relative or full forms alike).
// False when either does not exist.
bool IsSameFile(const std::string& first, const std::string& second);
// Whether an existing file starts like an MP4-family file (a 3GP, MP4 or QuickTime
// movie): the only kind of file a lone argument may replace.
bool LooksLikeMovieFile(const std::string& path);
// Whether the file exists, is not a folder, can be read and is not empty; false with the
// reason.
bool IsReadableFile(const std::string& path, std::string& reason);
// Asks on the console whether the existing output may be replaced; false off a console
// or for any answer but yes.
bool ConfirmReplace(const std::string& path);
// The system's text for an error code, without its trailing full stop.
std::string SystemMessage(unsigned long error);
