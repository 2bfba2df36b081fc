/*
 * Gives a test a host folder to point drives at, reads and writes host files to compare with, and
 * runs functions on worker threads. A TempDrives makes its folder, Map() turns names below it into
 * the drive map, and the destructor resets the map before it removes the folder. Setup and cleanup
 * failures are reported to the running test, while a host file that cannot be read or written
 * shows only in the return value.
 */
#include "tests/support/TestSupport.h"

#include "platform/core/Drives.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace orlemo::test {

namespace {

// Removes path and all below it, first giving each folder back its owner's rights so that a
// test may leave unreadable or read-only folders behind. Links are removed, not followed.
void RemoveTree(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder fails the directory test
    // below and only the link is removed.
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec)
        return;
    if (fs::is_directory(status)) {
        // Listing the folder needs read and search rights and removing its entries needs write
        // rights, so this must come before the loop.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const fs::directory_entry& entry : fs::directory_iterator(path, ec))
            RemoveTree(entry.path());
    }
    fs::remove(path, ec);
}

} // namespace

TempDrives::TempDrives(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("orlemo-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder: " << strerror(errno);
        return;
    }
    // mkdtemp has replaced the six X characters in place, so pattern now holds the real path.
    m_root = pattern;
}

TempDrives::~TempDrives() {
    drives::ResetToDefault();
    if (m_root.empty())
        return;
    RemoveTree(m_root);
    std::error_code ec;
    // RemoveTree drops its errors, so a folder still on disk is the sign that it failed.
    if (fs::exists(fs::symlink_status(m_root, ec)))
        ADD_FAILURE() << "could not remove " << m_root;
}

std::string TempDrives::Host(const std::string& rel) const {
    return rel.empty() ? m_root : m_root + "/" + rel;
}

void TempDrives::Map(const std::vector<std::pair<char, std::string>>& drives, bool bCreate) const {
    std::vector<drives::Drive> map;
    for (const auto& [letter, rel] : drives) {
        std::string host = Host(rel);
        if (bCreate) {
            std::error_code ec;
            fs::create_directories(host, ec);
            EXPECT_FALSE(ec) << host << ": " << ec.message();
        }
        map.push_back({letter, host});
    }
    drives::SetMap(map);
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    // Closing flushes the buffer, so a write error that appears only then still reaches fail().
    out.close();
    return !out.fail();
}

std::map<std::string, std::string> ReadHostTree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keeps the slash after root: with root "/tmp/r", "/tmp/r/a/b.txt" becomes "/a/b.txt". A
        // root ending in '/' would lose it.
        std::string rel = entry.path().string().substr(root.size());
        if (entry.is_directory()) {
            tree[rel] = "/";
            continue;
        }
        tree[rel] = ReadHostFile(entry.path().string());
    }
    return tree;
}

Worker::Worker(std::function<void()> fn) {
    auto* pFn = new std::function<void()>(std::move(fn));
    m_pThread = AfxBeginThread(
        [](LPVOID p) -> UINT {
            std::unique_ptr<std::function<void()>> pMine(static_cast<std::function<void()>*>(p));
            (*pMine)();
            return 0;
        },
        pFn, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    if (m_pThread == nullptr) {
        delete pFn;
        ADD_FAILURE() << "no worker thread";
        return;
    }
    // The thread was created suspended so that this is set before it can end; otherwise it could
    // delete its own object and leave m_pThread dangling.
    m_pThread->m_bAutoDelete = FALSE;
    m_pThread->ResumeThread();
}

// Deleting the object of a thread that still runs only detaches it.
Worker::~Worker() {
    delete m_pThread;
}

bool Worker::Wait(DWORD dwMilliseconds) {
    return m_pThread != nullptr &&
           WaitForSingleObject(m_pThread->m_hThread, dwMilliseconds) == WAIT_OBJECT_0;
}

bool Worker::HasEnded() const {
    return m_pThread != nullptr && IsSignalled(m_pThread->m_hThread);
}

bool RunOnWorker(std::function<void()> fn, DWORD dwMilliseconds) {
    // After a timeout fn is still running when this returns, so whatever it captured by reference
    // must outlive it.
    Worker worker(std::move(fn));
    return worker.Wait(dwMilliseconds);
}

std::string CaseName(const std::string& text) {
    std::string name = text;
    for (char& ch : name) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values. "a:b" and "a?b"
        // both become "a_b", so names in one table must differ in more than punctuation.
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

} // namespace orlemo::test
