// Helpers for every test program, with no Qt: a temporary folder with drives mapped into it,
// a function run on a worker thread of the layer, and test case names from free text.
#pragma once

#include "platform/core/Afx.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orlemo::test {

// A fresh folder "orlemo-<tag>-XXXXXX" in the system's temporary folder, for drives to point
// into. When the object goes, the drive map returns to the default and the folder goes with
// all it holds, whatever permissions a test left on its folders (unmount what a test mounted
// there first). Not copyable; one thread uses it.
class TempDrives {
public:
    // Makes the folder; a failure is reported to the test and leaves IsValid() false.
    explicit TempDrives(const std::string& tag);
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    bool IsValid() const { return !m_root.empty(); }
    // The folder's host path, without a trailing '/'.
    const std::string& Root() const { return m_root; }
    // The host path of rel below the folder ("c/a.txt"); the folder itself for "".
    std::string Host(const std::string& rel) const;
    // Replaces the whole drive map: each letter points at its folder below this one ("" is
    // this folder), in the order given. The folders are made first unless bCreate is false (a
    // drive whose folder is missing).
    void Map(const std::vector<std::pair<char, std::string>>& drives, bool bCreate = true) const;

private:
    std::string m_root;
};

// The whole content of the host file at path; "" when it cannot be read.
std::string ReadHostFile(const std::string& path);
// Makes bytes the whole content of the host file at path; false when that failed.
bool WriteHostFile(const std::string& path, const std::string& bytes);
// Every entry below the host folder root by its path below it ("/a/b.txt"), with its bytes ("/"
// for a folder).
std::map<std::string, std::string> ReadHostTree(const std::string& root);

// A function run on a thread started by AfxBeginThread, from construction on; the thread owns
// the function. A start that fails is reported to the test, and Wait() then returns false.
// When the object goes, a thread that has not ended runs on. Not copyable; one thread uses it.
class Worker {
public:
    explicit Worker(std::function<void()> fn);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Waits up to dwMilliseconds for the function to end (on the UI thread the wait runs what
    // the worker sends meanwhile); returns whether it ended.
    bool Wait(DWORD dwMilliseconds = INFINITE);
    // Whether the function has ended, without waiting.
    bool HasEnded() const;

private:
    CWinThread* m_pThread = nullptr;
};

// Runs fn on a Worker and waits up to dwMilliseconds for it to end; returns whether it ended.
// A thread that has not ended by then runs on, owning fn.
bool RunOnWorker(std::function<void()> fn, DWORD dwMilliseconds = 10000);

// Little-endian fields of a format held in memory, in a std::string or a std::vector<BYTE>;
// at() throws std::out_of_range past the end.
template <typename B> DWORD Le16(const B& b, size_t at) {
    return (DWORD)(BYTE)b.at(at) | (DWORD)(BYTE)b.at(at + 1) << 8;
}
template <typename B> DWORD Le32(const B& b, size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}
template <typename B> void Put16(B& b, size_t at, DWORD v) {
    b.at(at) = (typename B::value_type)(BYTE)v;
    b.at(at + 1) = (typename B::value_type)(BYTE)(v >> 8);
}
template <typename B> void Put32(B& b, size_t at, DWORD v) {
    Put16(b, at, v & 0xffff);
    Put16(b, at + 2, v >> 16);
}

// A test case name from free text: every byte that is not an ASCII letter or digit becomes '_'.
std::string CaseName(const std::string& text);

// For INSTANTIATE_TEST_SUITE_P over a table whose rows have a `name`: the row's case name.
struct RowName {
    template <typename T> std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return CaseName(info.param.name);
    }
};

} // namespace orlemo::test
