// The output's name: a job writes only the file the user chose, in the folder the save dialog
// returned, never through something put at that name meanwhile; two jobs never write one file;
// 取消 stops a job up to its commit and never halfway through it.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlemo::commands::test {
namespace {

// Runs each test for a compress and for a decompress, and interferes while the job is under way:
// hooks on the trace plant files, swap folders or block the worker while the test acts on the
// dialog. SetUp makes a source for both kinds and a victim file on another drive, and WrittenAt
// brings either output back to these same bytes. A test that blocks a worker must wait until it is
// held, act, release it and only then call WaitForJobs, because a held job cannot end.
const char kEntry[] = "the entry's bytes, compressed or extracted";

// Holds a worker at the point where it calls Hold, until the test releases it.
class WorkerHold {
public:
    // The wait gives up the mutex, so IsHeld and Release can take it meanwhile. The predicate
    // guards against spurious wakeups and lets a Hold that comes after Release return at once.
    void Hold() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bHeld = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_bReleased; });
    }
    bool IsHeld() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bHeld;
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Both flags are guarded by m_mutex and only go from false to true, so an object serves for
    // one hold; a new one needs a new object.
    bool m_bHeld = false, m_bReleased = false;
};

enum class Kind { Compress, Decompress };

class TargetTest : public CommandTest, public ::testing::WithParamInterface<Kind> {
protected:
    // Both sources are made whatever the kind, because one test also runs a job of the other kind.
    void SetUp() override {
        CommandTest::SetUp();
        MakeFolder("C:\\data");
        MakeFolder("C:\\out");
        WriteFile("D:\\victim", "victim");
        WriteFile("C:\\data\\t.txt", kEntry);
        MakeArchive("C:\\data\\t.zg", "C:\\data\\t.txt", kEntry);
    }

    bool IsCompress() const { return GetParam() == Kind::Compress; }
    // Starts the job of this test's kind on its source, answered with target.
    void Start(const std::string& target) {
        // Returns without waiting for the job, so that the caller can act while the worker runs.
        ShowFolder("C:\\data");
        SelectRow(IsCompress() ? "t.txt" : "t.zg");
        AnswerSaveWith(target);
        Command(IsCompress() ? IDC_COMPRESS : IDC_DECOMPRESS);
    }
    // What a job of this kind wrote at dos: the entry's bytes.
    std::string WrittenAt(const std::string& dos) {
        // A compress leaves an archive whose entry must be extracted, a decompress the plain
        // bytes, so both can be compared with kEntry.
        return IsCompress() ? Extract(dos) : ReadFile(dos);
    }
    // The box names the job's source, even when the reason lies with the target.
    std::string Failure(const std::string& reason) const {
        return std::string(IsCompress() ? "压缩失败:C:\\data\\t.txt" : "解压失败:C:\\data\\t.zg") +
               "\n" + reason;
    }
    // Calls act once, on the worker, when its first piece has been written.
    void AtFirstPiece(std::function<void()> act) {
        // Shared, because copies of a std::function copy its captures and must still see one flag.
        auto pDone = std::make_shared<bool>(false);
        m_trace.m_onEvent = [act, pDone](const TraceEvent& e) {
            // The flag is set before act runs, so a write traced while act blocks does not call it
            // again.
            if (e.kind == TraceEvent::Write && !*pDone) {
                *pDone = true;
                act();
            }
        };
    }
    std::string Boxes() { return ::testing::PrintToString(m_responder.BoxTexts()); }
};

// The target does not exist when the job starts, and something takes its name after the first
// piece. The job must then give up with a message, leaving the planted item, the victim behind the
// link and the folder as they were.
TEST_P(TargetTest, WhatTakesANewTargetsNameDuringTheJobIsNeverReplaced) {
    struct Row {
        const char* why;
        std::function<void()> plant;
        std::function<void()> check; // what was planted is as it was
    } rows[] = {
        {"a link to another drive's file",
         [&] { fs::create_symlink(Host("D:\\victim"), Host("C:\\out\\t.bin")); },
         [&] { EXPECT_EQ(fs::read_symlink(Host("C:\\out\\t.bin")), Host("D:\\victim")); }},
        {"a link that leads nowhere yet",
         [&] { fs::create_symlink(Host("D:\\new"), Host("C:\\out\\t.bin")); },
         [&] { EXPECT_FALSE(Exists("D:\\new")); }},
        {"a file", [&] { WriteFile("C:\\out\\t.bin", "planted"); },
         [&] { EXPECT_EQ(ReadFile("C:\\out\\t.bin"), "planted"); }},
        {"a folder holding a file",
         [&] {
             MakeFolder("C:\\out\\t.bin");
             WriteFile("C:\\out\\t.bin\\precious.txt", "precious");
         },
         [&] { EXPECT_EQ(ReadFile("C:\\out\\t.bin\\precious.txt"), "precious"); }},
    };
    RunInDialog([&] {
        for (const Row& r : rows) {
            size_t nBefore = m_responder.BoxTexts().size();
            // Removes what the row before planted, so the target is new again. A link is removed
            // itself and not followed, so the victim survives.
            fs::remove_all(Host("C:\\out\\t.bin"));
            AtFirstPiece(r.plant);
            Start("C:\\out\\t.bin");
            WaitForJobs();
            std::vector<std::string> boxes = m_responder.BoxTexts();
            // The responder keeps the boxes of all rows; dropping the first nBefore leaves this
            // row's.
            boxes.erase(boxes.begin(), boxes.begin() + long(nBefore));
            EXPECT_EQ(boxes, std::vector<std::string>{"所选文件名已被占用,未写入: C:\\out\\t.bin"})
                << r.why;
            r.check();
            EXPECT_EQ(ReadFile("D:\\victim"), "victim") << r.why;
            EXPECT_TRUE(TempFilesIn("C:\\out").empty()) << r.why;
            m_trace.m_onEvent = nullptr;
        }
    });
}

// The output must stay with the folder itself and not with its path. After the rename, C:\out is a
// link to a directory elsewhere, so a job that looked the path up again at its end would write
// there.
TEST_P(TargetTest, AFolderMovedOrSwappedForALinkDuringTheJobKeepsTheOutput) {
    const std::string outside = m_root + "/outside";
    fs::create_directory(outside);
    AtFirstPiece([&] {
        fs::rename(Host("C:\\out"), Host("C:\\out.moved"));
        fs::create_directory_symlink(outside, Host("C:\\out"));
    });
    RunInDialog([&] {
        Start("C:\\out\\t.bin");
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty()) << Boxes();
    });
    EXPECT_EQ(WrittenAt("C:\\out.moved\\t.bin"), kEntry) << "written in the folder chosen";
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing outside every drive";
    // Exactly one entry, the output, which also shows that no temporary file stayed in the moved
    // folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(Host("C:\\out.moved")), fs::directory_iterator()), 1);
}

TEST_P(TargetTest, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can plant a link owned by another user";
    MakeFolder("C:\\sticky");
    // World-writable with the sticky bit, as /tmp usually is: other users may add names here but
    // not remove those they do not own.
    ASSERT_EQ(chmod(Host("C:\\sticky").c_str(), 01777), 0);
    fs::create_symlink(Host("D:\\victim"), Host("C:\\sticky\\planted.bin"));
    // lchown changes the owner of the link itself, where chown would follow it to the victim.
    ASSERT_EQ(lchown(Host("C:\\sticky\\planted.bin").c_str(), 65534, 65534), 0);
    RunInDialog([&] {
        Start("C:\\sticky\\planted.bin");
        WaitForJobs();
        // Here the link is in place before the job starts, so the box is a failure with access
        // denied and not the one for a name taken meanwhile.
        EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{Failure("拒绝访问")});
    });
    EXPECT_EQ(ReadFile("D:\\victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(Host("C:\\sticky\\planted.bin")));
    EXPECT_TRUE(TempFilesIn("C:\\sticky").empty());
}

TEST_P(TargetTest, ATargetAnotherJobWritesIsRefusedWhenTheDialogReturns) {
    WorkerHold hold;
    AtFirstPiece([&] { hold.Hold(); });
    RunInDialog([&] {
        // The first job, of the other kind, holds at its first piece with its target claimed.
        ShowFolder("C:\\data");
        // The first job is of the other kind, so the claim on a target must hold between compress
        // and decompress.
        SelectRow(IsCompress() ? "t.zg" : "t.txt");
        AnswerSaveWith("C:\\out\\same.bin");
        Command(IsCompress() ? IDC_DECOMPRESS : IDC_COMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return hold.IsHeld(); }));

        Start("C:\\out\\same.bin");
        // The refused job ends while the first is still held, which leaves a count of 1.
        // WaitForJobs would not return here.
        EXPECT_TRUE(WaitUntil([&] { return GetJobCount() == 1; }));
        EXPECT_EQ(m_responder.BoxTexts(),
                  std::vector<std::string>{"另一个任务正在写入此文件: C:\\out\\same.bin"});
        hold.Release();
        WaitForJobs();
        // Still the one box of the refusal: the first job ends without a message.
        EXPECT_EQ(m_responder.BoxTexts().size(), 1u) << Boxes();
    });
    // The first job's output, whole.
    EXPECT_EQ(IsCompress() ? ReadFile("C:\\out\\same.bin") : Extract("C:\\out\\same.bin"), kEntry);
    EXPECT_TRUE(TempFilesIn("C:\\out").empty());
}

// The cancel is sent while the worker is held, so it is already pending when the copy goes on.
// Although all the content has been read by then, the old file must stay, and a job the user
// stopped shows no box.
TEST_P(TargetTest, CancelAtTheLastPieceStopsTheJob) {
    WriteFile("C:\\out\\t.bin", "the old file");
    WorkerHold hold;
    // The entry is shorter than a piece: its one piece is the last.
    AtFirstPiece([&] { hold.Hold(); });
    RunInDialog([&] {
        Start("C:\\out\\t.bin");
        ASSERT_TRUE(WaitUntil([&] { return hold.IsHeld(); }));
        Command(IDC_CANCEL_JOB);
        hold.Release();
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty()) << Boxes();
    });
    EXPECT_EQ(ReadFile("C:\\out\\t.bin"), "the old file");
    EXPECT_TRUE(TempFilesIn("C:\\out").empty());
}

TEST_P(TargetTest, ACommittingJobIsNotStoppedAndCancelWaitsForIt) {
    WriteFile("C:\\out\\t.bin", "the old file");
    // One hold for each stage: the first stops the copy while the focus is set, the second stops
    // the job inside its commit.
    WorkerHold copying, hold;
    AtFirstPiece([&] { copying.Hold(); });
    m_trace.m_onCommitting = [&] { hold.Hold(); };
    RunInDialog([&] {
        Start("C:\\out\\t.bin");
        // The keyboard is on 取消 while the job copies.
        ASSERT_TRUE(WaitUntil([&] { return copying.IsHeld(); }));
        // The button must be visible before it can take the focus.
        ASSERT_TRUE(WaitUntil([&] { return m_pDlg->m_btnCancelJob.IsWindowVisible(); }));
        m_pDlg->m_btnCancelJob.SetFocus();
        ASSERT_EQ(::GetFocus(), m_pDlg->m_btnCancelJob.GetSafeHwnd());
        copying.Release();
        ASSERT_TRUE(WaitUntil([&] { return hold.IsHeld(); }));
        // Starts as a state other than the expected one, so the check fails if the call does not
        // fill it in.
        JobState state = jobAsking;
        EXPECT_TRUE(GetNewestJobState(&state));
        EXPECT_EQ(state, jobCommitting);
        EXPECT_FALSE(StopNewestJob()) << "a commit is never left halfway";
        // The window's timer disables 取消 meanwhile.
        EXPECT_TRUE(WaitUntil([&] { return !m_pDlg->m_btnCancelJob.IsWindowEnabled(); }));
        // Disabling the focused button must hand the focus to the file list, so that a key press
        // does not land on the button that closes the window.
        EXPECT_EQ(::GetFocus(), m_pDlg->m_listFiles.GetSafeHwnd()) << "never 关闭窗口";
        // The command is sent although its button is disabled; the job must still finish and
        // replace the old file.
        Command(IDC_CANCEL_JOB);
        hold.Release();
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty()) << Boxes();
    });
    // The hook refers to the local hold, so it is cleared before that goes out of scope.
    m_trace.m_onCommitting = nullptr;
    EXPECT_EQ(WrittenAt("C:\\out\\t.bin"), kEntry);
    EXPECT_TRUE(TempFilesIn("C:\\out").empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetTest, ::testing::Values(Kind::Compress, Kind::Decompress),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Gives each kind a readable suffix in the test's name in place of an
                             // index.
                             return info.param == Kind::Compress ? "Compress" : "Decompress";
                         });

} // namespace
} // namespace orlemo::commands::test
