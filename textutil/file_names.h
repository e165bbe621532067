#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// A file name in ASCII upper case, as DOS stored a new file's name; other
// bytes stay as they are.
[[nodiscard]] std::string AsciiUpperCase(std::string_view name);

// The entry of the directory open as `directory` (a descriptor that may be
// O_PATH) that the single component `wanted` names without regard to ASCII
// letter case: among the entries equal to it when upper-cased, the first in
// byte order, whatever spelling is asked for, so that every lookup of one
// name meets the same entry. Returns that entry, or an empty string when
// none matches; the other matching entries go to `twins` when it is given.
// A directory that may be searched but not listed is asked for the name as
// spelled, then in upper case. Any other failure to list it sets
// `listingError` to its errno (0 otherwise).
[[nodiscard]] std::string ResolveEntry(int directory, std::string_view wanted, int& listingError,
                                       std::vector<std::string>* twins = nullptr);

// A name's last component resolved as ResolveEntry does among the entries of
// its directory (the current one for a name without a slash; the directory
// part is taken as given). Returns the name with that entry's spelling, or
// an empty string when no entry matches, or the directory cannot be opened
// or listed; a name that ends in a slash is returned as given.
[[nodiscard]] std::string ResolveName(std::string_view name);

// The name a new file is created under: its last component in upper case.
[[nodiscard]] std::string NewFileName(std::string_view name);

// True for a regular file (also through a symbolic link), false for anything
// else: an empty name, no such name, a directory, a device, a FIFO, a socket
// or a dangling link.
[[nodiscard]] bool FileExists(std::string_view name);

// While an object of this class lives, the lookups above and ListEntries
// share one listing of each directory they look in, rather than list it
// for every name: a run looks up the configuration and each output several
// times before it writes. A listing is taken whole, and kept as long as the
// directory's modification and change times are those it was taken at: a
// change by another process since is seen at the next lookup, but for one
// that comes between a lookup and a change of the run's own, whose note
// (NoteOwnChange) takes the times it leaves. What must see the directory as
// it stands at that moment forgets the listings first (ForgetListings).
// Without such an object every lookup lists its directory. An object made
// while another lives shares its listings.
class DirectoryListings {
  public:
    DirectoryListings();
    ~DirectoryListings();
    DirectoryListings(const DirectoryListings&) = delete;
    DirectoryListings& operator=(const DirectoryListings&) = delete;

  private:
    bool outer_;
};

// Every kept listing forgotten: the next lookup lists its directory anew.
void ForgetListings();

// The run's own change to the entries of `directory` (a descriptor that may
// be O_PATH), made just now: the entry `gone` no longer stands there and
// `made` does, either empty for none (both, for an exchange of two names).
// A kept listing of the directory follows it.
void NoteOwnChange(int directory, std::string_view gone, std::string_view made);

// The names of the entries of `directory` ("." and ".." among them), from
// its kept listing when there is one. Returns 0, or the errno of the
// failure to list it.
[[nodiscard]] int ListEntries(int directory, std::vector<std::string>& names);

// The same, read from the directory now, never from a kept listing: for a
// name another run may have just taken.
[[nodiscard]] int ReadEntries(int directory, std::vector<std::string>& names);

}  // namespace kestrune
