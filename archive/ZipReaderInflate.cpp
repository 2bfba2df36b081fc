#include "archive/ZipReaderInflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

ZipInflateState NewRawInflateState(void* pOpaque) {
    ZipInflateState pState(static_cast<inflate_state*>(ZipAlloc(pOpaque, 1, sizeof(inflate_state))),
                           ZipInflateStateFree{pOpaque});
    if (pState == nullptr)
        return pState;
    isal_inflate_init(pState.get());
    pState->crc_flag = ISAL_DEFLATE; // raw deflate: no header, no trailer
    pState->hist_bits = 0;           // the whole 32 KiB window
    return pState;
}

CZipInflatePipe::CZipInflatePipe(ZipInflateState pInflate, ULONGLONG ullRecordedSize,
                                 ULONGLONG ullCompressedSize, bool bOwnThread)
    : m_pInflate(std::move(pInflate)), m_z(*m_pInflate), m_ullCrcBudget(ullRecordedSize),
      m_dwCrc32(0), m_bInputDone(false), m_bHoldingInput(false), m_bInline(false),
      m_nInSlots(ZIP_INFLATE_INPUT_SLOTS), m_nOutSlots(ZIP_INFLATE_OUTPUT_SLOTS),
      m_dwOutSize(ZIP_INFLATE_OUTPUT_SIZE) {
    m_z.next_in = nullptr;
    m_z.avail_in = 0;
    if (!bOwnThread || (ullCompressedSize <= ZIP_INFLATE_INLINE_INPUT &&
                        ullRecordedSize <= ZIP_INFLATE_INLINE_OUTPUT)) {
        m_bInline = true;
        m_nInSlots = m_nOutSlots = 1;
        m_dwOutSize = ZIP_INFLATE_INLINE_SLOT;
        m_pIn[0].reset(new BYTE[ullCompressedSize > 0 ? ullCompressedSize : 1]);
        m_out[0].pBuf.reset(new BYTE[m_dwOutSize]);
        Clear(m_out[0]);
        return;
    }
    for (auto& p : m_pIn)
        p.reset(new BYTE[ZIP_INFLATE_INPUT_SIZE]);
    for (Output& o : m_out) {
        o.pBuf.reset(new BYTE[ZIP_INFLATE_OUTPUT_SIZE]);
        Clear(o);
    }
    // Without a thread of its own the engine runs on the caller's, in the first slots.
    if (m_thread.Start([this] { Run(); }) != 0) {
        m_bInline = true;
        m_nInSlots = m_nOutSlots = 1;
    }
}

CZipInflatePipe::~CZipInflatePipe() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    m_thread.Join();
}

void CZipInflatePipe::Clear(Output& o) {
    o.dwSize = 0;
    o.dwCrc32 = 0;
    o.bEnd = false;
    o.nError = 0;
}

BYTE* CZipInflatePipe::FreeInput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nInFilled - m_nInTaken == m_nInSlots)
        return nullptr;
    return m_pIn[m_nInFilled % m_nInSlots].get();
}

void CZipInflatePipe::PushInput(DWORD dwSize) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dwInSize[m_nInFilled % m_nInSlots] = dwSize;
        ++m_nInFilled;
    }
    m_changed.notify_all();
}

void CZipInflatePipe::EndInput() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bInputEnd)
            return;
        m_bInputEnd = true;
    }
    m_changed.notify_all();
}

const CZipInflatePipe::Output* CZipInflatePipe::TakeOutput(bool bCanFeed) {
    if (m_bInline) {
        Output& o = m_out[0];
        // After the last slot nothing more comes: an empty slot says so again.
        if (o.bEnd || o.nError != 0) {
            o.dwSize = 0;
            return &o;
        }
        if (m_bHoldingOutput) {
            m_bHoldingOutput = false;
            o.dwSize = 0;
        }
        if (!Fill(o, false)) {
            // The engine used up its input; the caller brings more, or there is none.
            if (bCanFeed)
                return nullptr;
            o.nError = Z_BUF_ERROR;
        }
        m_bHoldingOutput = true;
        return &o;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bHoldingOutput) {
        m_bHoldingOutput = false;
        ++m_nOutTaken;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] {
        return m_nOutFilled != m_nOutTaken || (bCanFeed && m_nInFilled - m_nInTaken < m_nInSlots);
    });
    if (m_nOutFilled == m_nOutTaken)
        return nullptr;
    m_bHoldingOutput = true;
    return &m_out[m_nOutTaken % m_nOutSlots];
}

void CZipInflatePipe::Run() {
    for (;;) {
        Output* pOut;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock,
                           [&] { return m_bStop || m_nOutFilled - m_nOutTaken < m_nOutSlots; });
            if (m_bStop)
                return;
            pOut = &m_out[m_nOutFilled % m_nOutSlots];
        }
        // The slot is the engine's until it is counted as filled.
        Clear(*pOut);
        if (!Fill(*pOut, true))
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_nOutFilled;
        }
        m_changed.notify_all();
        if (pOut->bEnd || pOut->nError != 0)
            return;
    }
}

int CZipInflatePipe::NextInput(bool bWait) {
    // The engine keeps what it has not decoded of a slot in its own buffer: a slot it has read
    // to its end goes back to the caller.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bHoldingInput) {
        m_bHoldingInput = false;
        ++m_nInTaken;
        m_changed.notify_all();
    }
    if (bWait)
        m_changed.wait(lock, [&] { return m_bStop || m_nInFilled != m_nInTaken || m_bInputEnd; });
    if (m_bStop)
        return -1;
    if (m_nInFilled != m_nInTaken) {
        unsigned nSlot = m_nInTaken % m_nInSlots;
        m_z.next_in = m_pIn[nSlot].get();
        m_z.avail_in = m_dwInSize[nSlot];
        m_bHoldingInput = true;
        return 1;
    }
    if (!m_bInputEnd)
        return 0;
    m_bInputDone = true;
    return 1;
}

bool CZipInflatePipe::Fill(Output& o, bool bWait) {
    const DWORD dwStart = o.dwSize;
    m_z.next_out = o.pBuf.get() + dwStart;
    m_z.avail_out = m_dwOutSize - dwStart;
    bool bReady = true;
    for (;;) {
        if (m_z.avail_in == 0 && !m_bInputDone) {
            int nInput = NextInput(bWait);
            if (nInput < 0)
                return false;
            if (nInput == 0) {
                bReady = false;
                break;
            }
        }
        const uint32_t dwAvailInBefore = m_z.avail_in;
        const uint32_t dwTotalOutBefore = m_z.total_out;
        int nResult = isal_inflate(&m_z);
        if (nResult < 0 || nResult == ISAL_NEED_DICT) {
            o.nError = Z_DATA_ERROR;
            break;
        }
        // isal_inflate returns when the stream has ended, the output is full or the input is
        // used up; block_state tells the first.
        if (m_z.block_state == ISAL_BLOCK_FINISH) {
            o.bEnd = true;
            break;
        }
        if (m_z.avail_out == 0)
            break;
        if (m_z.avail_in != dwAvailInBefore || m_z.total_out != dwTotalOutBefore)
            continue;
        // A call that took no input and gave no output: the input is used up before the
        // stream's end (or, with input left, the engine cannot go on).
        o.nError = m_z.avail_in == 0 ? Z_BUF_ERROR : Z_DATA_ERROR;
        break;
    }
    o.dwSize = m_dwOutSize - m_z.avail_out;
    DWORD dwNew = o.dwSize - dwStart;
    DWORD dwCovered = dwNew < m_ullCrcBudget ? dwNew : static_cast<DWORD>(m_ullCrcBudget);
    m_dwCrc32 = crc32_gzip_refl(m_dwCrc32, o.pBuf.get() + dwStart, dwCovered);
    m_ullCrcBudget -= dwCovered;
    o.dwCrc32 = m_dwCrc32;
    return bReady;
}
