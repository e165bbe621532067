#include "textutil/file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/in_scratch_directory.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
class FileNames : public test::InScratchDirectory {};

void Touch(const std::string& name) {
    std::ofstream(name) << "x";
}

TEST_F(FileNames, ResolvesWithoutRegardToCase) {
    Touch("DAZIRIV.CFG");
    EXPECT_EQ(ResolveName("Daziriv.cfg"), "DAZIRIV.CFG");
    EXPECT_EQ(ResolveName("AREAS.BBS"), "");
    Touch("daziriv.cfg");
    // Neither is spelled as asked: the first in byte order.
    EXPECT_EQ(ResolveName("Daziriv.cfg"), "DAZIRIV.CFG");
    // Twins: every spelling asked for meets the same entry, so that a question
    // about one name and the file then written are one file.
    Touch("Daziriv.cfg");
    for (const char* asked : {"Daziriv.cfg", "daziriv.cfg", "DAZIRIV.CFG", "dAZIRIV.cFG"}) {
        EXPECT_EQ(ResolveName(asked), "DAZIRIV.CFG") << asked;
    }
}

// The last component of a path is matched in its directory, which is taken
// as given; a name without a slash is matched in the current directory.
TEST_F(FileNames, APathsLastComponentResolvesInItsDirectory) {
    fs::create_directories("sub/Deeper");
    Touch("sub/BOARD.CFG");
    Touch("sub/Deeper/areas.bbs");
    Touch("board.cfg");
    // "SUB/board.cfg" finds nothing because the directory part is opened as spelled, while
    // "sub/deeper" shows that a directory matches as a last component like any other entry. "sub/"
    // has an empty last component and comes back without a lookup.
    const std::pair<const char*, const char*> cases[] = {
        {"sub/board.cfg", "sub/BOARD.CFG"},
        {"sub/BOARD.CFG", "sub/BOARD.CFG"},
        {"./sub/Board.Cfg", "./sub/BOARD.CFG"},
        {"sub/Deeper/AREAS.BBS", "sub/Deeper/areas.bbs"},
        {"sub/deeper", "sub/Deeper"},
        {"SUB/board.cfg", ""},
        {"sub/missing.cfg", ""},
        {"nowhere/board.cfg", ""},
        {"BOARD.CFG", "board.cfg"},
        {"sub/", "sub/"},
    };
    for (const auto& [name, resolved] : cases) {
        EXPECT_EQ(ResolveName(name), resolved) << name;
    }
    const std::string absolute = (fs::current_path() / "sub/Board.cfg").string();
    EXPECT_EQ(ResolveName(absolute), (fs::current_path() / "sub/BOARD.CFG").string());
    EXPECT_TRUE(FileExists("sub/board.cfg"));
    // The name does resolve, to "sub/Deeper", but that is a directory.
    EXPECT_FALSE(FileExists("sub/deeper"));
    EXPECT_EQ(NewFileName("sub/Deeper/config.dog"), "sub/Deeper/CONFIG.DOG");
    EXPECT_EQ(NewFileName("areas.bbs"), "AREAS.BBS");
}

TEST_F(FileNames, OnlyAsciiLettersFold) {
    Touch("\x82t\xC3\xA9.txt");
    EXPECT_EQ(ResolveName("\x82T\xC3\xA9.TXT"), "\x82t\xC3\xA9.txt");
    // 90h is the capital of 82h in UpCaseChar's table, yet file names fold only a to z, so the two
    // stay different.
    EXPECT_EQ(ResolveName("\x90T\xC3\xA9.TXT"), "");
}

TEST_F(FileNames, FileExistsOnlyForRegularFiles) {
    Touch("plain");
    Touch("readonly");
    chmod("readonly", 0444);
    Touch(".hidden");
    fs::create_directory("dir");
    fs::create_symlink("plain", "link");
    fs::create_symlink("nowhere", "dangling");
    // stat follows this link to a character device, so the answer is false although the link
    // itself resolves.
    fs::create_symlink("/dev/null", "device");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array; a short relative name is sure to fit.
    std::strcpy(address.sun_path, "sock");
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the socket leaves the name that bind created, so the entry is still there to be
    // tested.
    close(sock);

    // "PLAIN" and "DIR" match only through case folding, which shows that the type check is made
    // on the resolved entry.
    const std::pair<const char*, bool> cases[] = {
        {"plain", true}, {"PLAIN", true},     {"readonly", true}, {".hidden", true},
        {"link", true},  {"", false},         {"missing", false}, {"dir", false},
        {"DIR", false},  {"dangling", false}, {"device", false},  {"fifo", false},
        {"sock", false},
    };
    for (const auto& [name, exists] : cases) {
        EXPECT_EQ(FileExists(name), exists) << name;
    }
}

// A run's lookups share one listing of a directory: it follows the run's
// own changes as they are noted, and answers for the directory while the
// directory's times are those it was taken at; a change of another process
// is seen once they moved, or once the listings are forgotten, and every
// lookup lists anew once the run's listings are gone.
TEST_F(FileNames, ARunsListingFollowsItsOwnChangesAndSeesOthersOnceTheTimesMove) {
    // Each case in a directory of its own, which holds OLD.TXT when it starts.
    const struct {
        const char* title;
        void (*change)(int directory);
        const char* asked;
        const char* found;
    } cases[] = {
        {"a name the run made",
         [](int directory) {
             Touch("sub/Made.txt");
             NoteOwnChange(directory, {}, "Made.txt");
         },
         "MADE.TXT", "Made.txt"},
        {"a name the run removed",
         [](int directory) {
             fs::remove("sub/OLD.TXT");
             NoteOwnChange(directory, "OLD.TXT", {});
         },
         "old.txt", ""},
        {"a name the run renamed",
         [](int directory) {
             fs::rename("sub/OLD.TXT", "sub/New.txt");
             NoteOwnChange(directory, "OLD.TXT", "New.txt");
         },
         "NEW.TXT", "New.txt"},
        {"the listing answers while the times hold: a name noted, not made",
         [](int directory) { NoteOwnChange(directory, {}, "Noted.txt"); }, "noted.txt",
         "Noted.txt"},
        {"another's name, once the directory's times moved",
         [](int) {
             Touch("sub/Theirs.txt");
             const struct timespec past[2] = {{.tv_sec = 946684800, .tv_nsec = 0},
                                              {.tv_sec = 946684800, .tv_nsec = 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, "sub", past, 0), 0);
         },
         "THEIRS.TXT", "Theirs.txt"},
        {"another's name, once the listings are forgotten",
         [](int) {
             Touch("sub/Theirs.txt");
             ForgetListings();
         },
         "THEIRS.TXT", "Theirs.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all("sub");
        fs::create_directory("sub");
        Touch("sub/OLD.TXT");
        const int directory = open("sub", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        {
            const DirectoryListings listings;
            EXPECT_EQ(ResolveName("sub/old.txt"), "sub/OLD.TXT");
            c.change(directory);
            std::string asked = "sub/";
            asked += c.asked;
            std::string found;
            if (*c.found != 0) {
                found = "sub/";
                found += c.found;
            }
            EXPECT_EQ(ResolveName(asked), found);
        }
        // Without the run's listings, the directory as it stands.
        EXPECT_EQ(FileExists("sub/noted.txt"), false);
        close(directory);
    }
}

}  // namespace
}  // namespace kestrune
