// The reader's inflate: ISA-L inflates a raw deflate stream on a thread of its own, ahead of
// the reader's caller, into a few output slots, while the caller reads the compressed data from
// the archive into a few input slots. The file stays with the caller's thread; the engine's
// thread only inflates and computes the CRC-32. Memory is fixed whatever the entry's size.
#pragma once

#include "archive/ZipFormat.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct inflate_state; // ISA-L's inflate state

class CZipInflatePipe {
public:
    // One output slot as the engine hands it over.
    struct Output {
        std::unique_ptr<BYTE[]> pBuf; // ZIP_INFLATE_OUTPUT_SIZE bytes
        DWORD dwSize;                 // inflated bytes in pBuf
        // CRC-32 of the stream's first bytes up to ullRecordedSize, through the end of this slot.
        DWORD dwCrc32;
        bool bEnd;  // the stream's last block ends with these bytes
        int nError; // the stream fails after these bytes: Z_DATA_ERROR for damaged data,
                    // Z_BUF_ERROR for input that ends before the stream does; 0 when it does not
    };

    // pInflate is set up for raw deflate and stays the caller's; the pipe uses it until it is
    // destroyed. ullRecordedSize bounds the bytes the CRC-32 covers. Starts the engine's thread:
    // std::system_error when it cannot start.
    CZipInflatePipe(inflate_state* pInflate, ULONGLONG ullRecordedSize);
    // Stops the engine wherever it is and joins its thread.
    ~CZipInflatePipe();
    CZipInflatePipe(const CZipInflatePipe&) = delete;
    CZipInflatePipe& operator=(const CZipInflatePipe&) = delete;

    // A free input slot of ZIP_INFLATE_INPUT_SIZE bytes, or null when every slot is full. The
    // caller fills it and hands it over with PushInput.
    BYTE* FreeInput();
    void PushInput(DWORD dwSize);
    // No input comes after what has been pushed.
    void EndInput();

    // Releases the slot the last call returned, then waits for the next one. With bCanFeed the
    // wait also ends, returning null, as soon as an input slot is free, so that the caller can
    // fill it. A slot with bEnd or nError is the last one.
    const Output* TakeOutput(bool bCanFeed);

private:
    void Run();
    // Inflates into o until it is full, the stream ends or fails; false when stopped.
    bool Fill(Output& o);

    inflate_state& m_z;
    ULONGLONG m_ullCrcBudget; // recorded bytes the CRC-32 has yet to cover (engine's thread only)
    DWORD m_dwCrc32;          // engine's thread only
    bool m_bInputDone;        // engine's thread only: the caller's input has all been taken
    bool m_bHoldingInput;     // engine's thread only: m_z reads from the oldest filled input slot

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Under m_mutex: slots are used in turn; the counts only grow.
    std::unique_ptr<BYTE[]> m_pIn[ZIP_INFLATE_INPUT_SLOTS];
    DWORD m_dwInSize[ZIP_INFLATE_INPUT_SLOTS] = {};
    unsigned m_nInFilled = 0, m_nInTaken = 0;
    bool m_bInputEnd = false;
    Output m_out[ZIP_INFLATE_OUTPUT_SLOTS];
    unsigned m_nOutFilled = 0, m_nOutTaken = 0;
    bool m_bHoldingOutput = false; // the caller holds m_out[m_nOutTaken % SLOTS]
    bool m_bStop = false;

    std::thread m_thread; // last: starts once everything above is ready
};
