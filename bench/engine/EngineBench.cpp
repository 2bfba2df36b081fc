// orlemo-engine-bench: the writer's parallel engine alone, on a file held in memory, to choose
// its block size and level and to time how fast a stopped pool ends.
//
//   orlemo-engine-bench run FILE THREADS LEVEL BLOCK   compress FILE once; BLOCK 0: the block
//                                                      size the writer would choose
//   orlemo-engine-bench stop FILE THREADS              feed half of FILE at the writer's level
//                                                      and block size, then destroy the pool
//   orlemo-engine-bench gzip FILE LEVEL                the peer: FILE in one call of the
//                                                      static libdeflate's gzip compressor,
//                                                      as libdeflate-gzip does
//
// "run" prints "seconds=S cpu=C bytes=N ok=1 block=B": the wall and the process's CPU time of
// the compression (1,024-byte pieces, as the commands feed the writer), the stream's length,
// whether zlib inflates the stream back to FILE with the same CRC-32, and the block size.
// "gzip" prints "seconds=S cpu=C bytes=N". "stop" prints "stop_ms=M", the time the destructor
// took.
#include "archive/ParallelDeflate.h"
#include "archive/ZipFormat.h"

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<BYTE> ReadAll(const char* pszPath) {
    std::ifstream in(pszPath, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool InflatesBack(const std::vector<BYTE>& comp, const std::vector<BYTE>& data) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        return false;
    std::vector<BYTE> out(data.size() + 1);
    s.next_in = const_cast<Bytef*>(comp.data());
    s.avail_in = (uInt)comp.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    int nStatus = inflate(&s, Z_FINISH);
    bool bOk = nStatus == Z_STREAM_END && s.avail_in == 0 && s.total_out == data.size() &&
               std::memcmp(out.data(), data.data(), data.size()) == 0;
    inflateEnd(&s);
    return bOk;
}

void Feed(CParallelDeflate& engine, const std::vector<BYTE>& data, size_t nEnd) {
    for (size_t at = 0; at < nEnd; at += 1024)
        if (engine.Write(data.data() + at, std::min<size_t>(1024, nEnd - at)) != Z_OK)
            std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "run") == 0) {
        const std::vector<BYTE> data = ReadAll(argv[2]);
        std::vector<BYTE> comp;
        comp.reserve(data.size() + data.size() / 8 + 1024);
        auto start = Clock::now();
        const double dCpuStart = CpuSeconds();
        {
            const UINT nThreads = (UINT)std::atoi(argv[3]);
            DWORD dwBlock = (DWORD)std::atol(argv[5]);
            if (dwBlock == 0)
                dwBlock = CParallelDeflate::ChooseBlockSize(data.size(), nThreads);
            CParallelDeflate engine(
                nThreads, std::atoi(argv[4]), dwBlock,
                [&](const BYTE* p, size_t n) { comp.insert(comp.end(), p, p + n); });
            Feed(engine, data, data.size());
            if (engine.Finish() != Z_OK)
                return 1;
            double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double dCpu = CpuSeconds() - dCpuStart;
            bool bCrc = engine.GetCrc32() == crc32(0, data.data(), (uInt)data.size());
            std::printf("seconds=%.3f cpu=%.3f bytes=%zu ok=%d block=%u\n", dSeconds, dCpu,
                        comp.size(), bCrc && InflatesBack(comp, data) ? 1 : 0, (unsigned)dwBlock);
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "gzip") == 0) {
        const std::vector<BYTE> data = ReadAll(argv[2]);
        auto start = Clock::now();
        const double dCpuStart = CpuSeconds();
        libdeflate_compressor* pCompressor = libdeflate_alloc_compressor(std::atoi(argv[3]));
        if (pCompressor == nullptr)
            return 1;
        std::vector<BYTE> comp(libdeflate_gzip_compress_bound(pCompressor, data.size()));
        const size_t nOut = libdeflate_gzip_compress(pCompressor, data.data(), data.size(),
                                                     comp.data(), comp.size());
        libdeflate_free_compressor(pCompressor);
        std::printf("seconds=%.3f cpu=%.3f bytes=%zu\n",
                    std::chrono::duration<double>(Clock::now() - start).count(),
                    CpuSeconds() - dCpuStart, nOut);
        return nOut != 0 ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "stop") == 0) {
        const std::vector<BYTE> data = ReadAll(argv[2]);
        const UINT nThreads = (UINT)std::atoi(argv[3]);
        auto* pEngine = new CParallelDeflate(
            nThreads, ZIP_PARALLEL_LEVEL, CParallelDeflate::ChooseBlockSize(data.size(), nThreads),
            [](const BYTE*, size_t) {});
        Feed(*pEngine, data, data.size() / 2);
        auto start = Clock::now();
        delete pEngine;
        std::printf("stop_ms=%.1f\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s run FILE THREADS LEVEL BLOCK | stop FILE THREADS | gzip FILE LEVEL\n",
                 argv[0]);
    return 2;
}
