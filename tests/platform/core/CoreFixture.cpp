/*
 * Gives each test its own folder tree standing for drives C: and D:, and undoes the mounts made in
 * it. SetUp stores the root first, because the helpers turn relative names into host paths through
 * it. Successful mounts are recorded in order, and TearDown goes through them backwards, so that a
 * mount inside another is released first.
 */
#include "tests/platform/core/CoreFixture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

void CoreTest::SetUp() {
    ASSERT_TRUE(m_drives.IsValid());
    m_strRoot = m_drives.Root();
    m_drives.Map({{'C', "c"}, {'D', "d"}});
}

// The temporary folder goes with m_drives, after the mounts in it.
void CoreTest::TearDown() {
    // MNT_DETACH takes a mount out of the tree even while something in it is still open.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

void CoreTest::MakeDir(const std::string& rel) const {
    std::filesystem::create_directories(Host(rel));
}

void CoreTest::WriteHostFile(const std::string& rel, const std::string& content) const {
    ASSERT_TRUE(orlemo::test::WriteHostFile(Host(rel), content)) << rel;
}

std::string CoreTest::ReadHostFile(const std::string& rel) const {
    return orlemo::test::ReadHostFile(Host(rel));
}

bool CoreTest::HostExists(const std::string& rel) const {
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(Host(rel), ec));
}

bool CoreTest::MountTmpfs(const std::string& rel, size_t nBytes, bool bReadOnly,
                          std::string* pWhy) {
    if (geteuid() != 0) {
        *pWhy = "mounting a tmpfs needs root";
        return false;
    }
    // The mount point must exist before mount is called.
    MakeDir(rel);
    std::string options = "size=" + std::to_string(nBytes);
    unsigned long flags = bReadOnly ? MS_RDONLY : 0;
    if (mount("tmpfs", Host(rel).c_str(), "tmpfs", flags, options.c_str()) != 0) {
        *pWhy = std::string("cannot mount a tmpfs here: ") + strerror(errno);
        return false;
    }
    // Recorded only after success, so TearDown has no failed mounts to release.
    m_mounts.push_back(Host(rel));
    return true;
}
