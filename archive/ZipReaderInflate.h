// The reader's inflate: ISA-L inflates a raw deflate stream on a thread of its own, ahead of
// the reader's caller, into a few output slots, while the caller reads the compressed data from
// the archive into a few input slots. The file stays with the caller's thread; the engine's
// thread only inflates and computes the CRC-32. Memory is fixed whatever the entry's size.
//
// A small entry (ZIP_INFLATE_INLINE_INPUT compressed bytes or fewer, and an uncompressed size
// of ZIP_INFLATE_INLINE_OUTPUT or less) is inflated on the caller's thread instead, inside
// TakeOutput, with one input slot of its compressed size and one small output slot: starting a
// thread and its 4 MiB of slots would cost more than the inflate. So is any entry when the
// host refuses the thread (a limit on threads): slower, but the same bytes; and any entry whose
// pipe is not asked for a thread of its own. The reader asks for one only under
// orlemo::IsInflatePipeThreaded: inflating on the caller's thread measured as fast or faster
// (the hand-over of each slot costs what the overlap gains), on 1, 2 and 15 CPUs alike.
#pragma once

#include "archive/ZipBase.h"
#include "archive/ZipFormat.h"
#include "platform/core/Thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

struct inflate_state; // ISA-L's inflate state

// Frees an inflate state that ZipAlloc gave, through ZipFree with the same list.
struct ZipInflateStateFree {
    void* m_pOpaque = nullptr; // the CPtrList* of a CZipBase that lists the state, or null
    void operator()(inflate_state* pState) const { ZipFree(m_pOpaque, pState); }
};
// ISA-L's inflate state with its one owner.
using ZipInflateState = std::unique_ptr<inflate_state, ZipInflateStateFree>;

// ISA-L's inflate state (tables and a window, about 90 KiB), from ZipAlloc(pOpaque) so that it
// is listed like zlib's blocks, set up for raw deflate (no header, no trailer) with the whole
// 32 KiB window. Null when memory runs out. Any thread.
ZipInflateState NewRawInflateState(void* pOpaque);

// Bounds of a small entry, inflated on the caller's thread.
constexpr ULONGLONG ZIP_INFLATE_INLINE_INPUT = ZIP_INFLATE_INPUT_SIZE; // one input slot
constexpr ULONGLONG ZIP_INFLATE_INLINE_OUTPUT = 4u << 20;
constexpr DWORD ZIP_INFLATE_INLINE_SLOT = 65536; // its output slot

class CZipInflatePipe {
public:
    // One output slot as the engine hands it over.
    struct Output {
        std::unique_ptr<BYTE[]> pBuf; // GetOutputSize() bytes
        DWORD dwSize;                 // inflated bytes in pBuf
        // CRC-32 of the stream's first bytes up to ullRecordedSize, through the end of this slot.
        DWORD dwCrc32;
        bool bEnd;  // the stream's last block ends with these bytes
        int nError; // the stream fails after these bytes: Z_DATA_ERROR for damaged data,
                    // Z_BUF_ERROR for input that ends before the stream does; 0 when it does not
    };

    // Takes pInflate (not null, set up for raw deflate: NewRawInflateState), which the engine
    // uses from then on. ullRecordedSize bounds the bytes the CRC-32 covers; ullCompressedSize is
    // the most the caller will push in all. Without bOwnThread, for a small entry, or when the
    // host refuses the thread, the engine runs on the caller's thread. Throws std::bad_alloc for
    // the slots; pInflate is freed then.
    CZipInflatePipe(ZipInflateState pInflate, ULONGLONG ullRecordedSize,
                    ULONGLONG ullCompressedSize, bool bOwnThread);
    // Stops the engine wherever it is and joins its thread, then frees the inflate state.
    ~CZipInflatePipe();
    CZipInflatePipe(const CZipInflatePipe&) = delete;
    CZipInflatePipe& operator=(const CZipInflatePipe&) = delete;

    // A free input slot, or null when every slot is full. The caller fills it with at most
    // min(ZIP_INFLATE_INPUT_SIZE, the compressed bytes not yet pushed) bytes and hands it over
    // with PushInput.
    BYTE* FreeInput();
    void PushInput(DWORD dwSize);
    // No input comes after what has been pushed.
    void EndInput();

    // Releases the slot the last call returned, then waits for the next one. With bCanFeed the
    // wait also ends, returning null, as soon as an input slot is free, so that the caller can
    // fill it. A slot with bEnd or nError is the last one. Without bCanFeed the caller must have
    // called EndInput.
    const Output* TakeOutput(bool bCanFeed);

    // True when the engine runs on a thread of its own.
    bool IsThreaded() const { return !m_bInline; }

private:
    void Run();
    // Takes the next input slot for the engine once it used up the one it holds: 1 when it has
    // input (or knows that none comes), 0 when none is there yet and bWait is false, -1 when
    // stopped.
    int NextInput(bool bWait);
    // Inflates into o after the o.dwSize bytes it holds until it is full, the stream ends or
    // fails: true. False when stopped, or (bWait false) when the input ran out before that.
    bool Fill(Output& o, bool bWait);
    static void Clear(Output& o);

    ZipInflateState m_pInflate; // first, so that it goes after everything that uses it
    inflate_state& m_z;         // *m_pInflate
    ULONGLONG m_ullCrcBudget;   // recorded bytes the CRC-32 has yet to cover (engine only)
    DWORD m_dwCrc32;            // engine only
    bool m_bInputDone;          // engine only: the caller's input has all been taken
    bool m_bHoldingInput;       // engine only: m_z reads from the oldest filled input slot
    bool m_bInline;             // the engine runs inside TakeOutput, on the caller's thread
    unsigned m_nInSlots;        // input slots in use, in turn
    unsigned m_nOutSlots;       // output slots in use, in turn
    DWORD m_dwOutSize;          // bytes of one output slot

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Under m_mutex: slots are used in turn; the counts only grow.
    std::unique_ptr<BYTE[]> m_pIn[ZIP_INFLATE_INPUT_SLOTS];
    DWORD m_dwInSize[ZIP_INFLATE_INPUT_SLOTS] = {};
    unsigned m_nInFilled = 0, m_nInTaken = 0;
    bool m_bInputEnd = false;
    Output m_out[ZIP_INFLATE_OUTPUT_SLOTS];
    unsigned m_nOutFilled = 0, m_nOutTaken = 0;
    bool m_bHoldingOutput = false; // the caller holds m_out[m_nOutTaken % m_nOutSlots]
    bool m_bStop = false;

    orlemo::CJoinableThread m_thread; // last: starts once everything above is ready
};
