#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::test {

// The user a test runs a program as when it needs one without root's
// rights: "nobody", reached through setpriv. Only root can switch to it.
struct UnprivilegedUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

inline constexpr char SetprivProgram[] = "/usr/bin/setpriv";

// Empty when the test does not run as root, or the user or setpriv is
// missing; the test then skips with a message.
[[nodiscard]] inline std::optional<UnprivilegedUser> FindUnprivilegedUser() {
    if (geteuid() != 0 || access(SetprivProgram, X_OK) != 0) {
        return std::nullopt;
    }
    const passwd* const user = getpwnam("nobody");
    if (user == nullptr || user->pw_uid == 0) {
        return std::nullopt;
    }
    return UnprivilegedUser{user->pw_uid, user->pw_gid};
}

// The arguments of setpriv that run `program` as `user`, in the supplementary
// groups given and no others.
[[nodiscard]] inline std::vector<std::string> ArgumentsToRunAs(
    const UnprivilegedUser& user, const std::filesystem::path& program,
    const std::vector<gid_t>& groups = {}) {
    std::string groupArgument = "--clear-groups";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groupArgument = (i == 0 ? "--groups=" : groupArgument + ",") + std::to_string(groups[i]);
    }
    return {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
            groupArgument, program.string()};
}

// Turns the calling process, run by root, into `user` with the supplementary
// groups given and no others: for a forked child of a unit test. False when
// a step is refused.
[[nodiscard]] inline bool BecomeUser(const UnprivilegedUser& user,
                                     const std::vector<gid_t>& groups = {}) {
    return setgroups(groups.size(), groups.data()) == 0 &&
           setresgid(user.gid, user.gid, user.gid) == 0 &&
           setresuid(user.uid, user.uid, user.uid) == 0;
}

}  // namespace kestrune::test
