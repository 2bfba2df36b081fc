// A fresh temporary folder per test, with drives C: and D: mapped to folders inside it.
#pragma once

#include "platform/core/Afx.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Host path of a name below the temporary folder ("c/a.txt").
    std::string Host(const std::string& rel) const { return m_strRoot + "/" + rel; }
    void MakeDir(const std::string& rel) const;
    void WriteHostFile(const std::string& rel, const std::string& content) const;
    std::string ReadHostFile(const std::string& rel) const;
    bool HostExists(const std::string& rel) const;

    // Mounts a tmpfs of nBytes (read-only when bReadOnly) on the folder rel; false, with the
    // reason in *pWhy, when the test may not mount (not root, no mount namespace rights).
    bool MountTmpfs(const std::string& rel, size_t nBytes, bool bReadOnly, std::string* pWhy);

    std::string m_strRoot;

private:
    orlemo::test::TempDrives m_drives{"core"};
    std::vector<std::string> m_mounts;
};

// Runs a block that must throw CFileException*; returns its cause, OS error and file name.
struct Thrown {
    bool bThrown = false;
    int cause = -1;
    LONG lOsError = 0;
    std::string strFileName;
};
template <typename F> Thrown CatchFileException(F f) {
    Thrown t;
    try {
        f();
    } catch (CFileException* e) {
        t.bThrown = true;
        t.cause = e->m_cause;
        t.lOsError = e->m_lOsError;
        t.strFileName = (LPCTSTR)e->m_strFileName;
        e->Delete();
    }
    return t;
}
