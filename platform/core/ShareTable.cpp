/*
 * Keeps a process-wide record of which files are open and how, keyed by the pair (dev, ino), so
 * two paths to one file share an entry. Acquire tests a new open against the records of that file
 * and returns a ticket; the ticket's destructor takes the record out by its id. One mutex guards
 * both the map and the id counter.
 */
#include "platform/core/ShareTable.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace orlemo {

namespace {

struct OpenRecord {
    uint64_t id;
    bool bRead;
    bool bWrite;
    bool bShareRead;
    bool bShareWrite;
};

struct Table {
    std::mutex mutex;
    uint64_t nextId = 1;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<OpenRecord>> files;
};

Table& TheTable() {
    static Table table;
    return table;
}

} // namespace

ShareTicket::~ShareTicket() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find({dev, ino});
    if (it == t.files.end())
        return;
    std::vector<OpenRecord>& opens = it->second;
    for (auto rec = opens.begin(); rec != opens.end(); ++rec) {
        if (rec->id == id) {
            opens.erase(rec);
            break;
        }
    }
    // An entry never stays with no records, because IsOpen tests only that the key exists.
    if (opens.empty())
        t.files.erase(it);
}

namespace share {

std::unique_ptr<ShareTicket> Acquire(uint64_t dev, uint64_t ino, bool bRead, bool bWrite,
                                     UINT nShareFlags) {
    OpenRecord mine{0, bRead, bWrite, false, false};
    switch (nShareFlags & 0x70) {
    case 0x20: // shareDenyWrite
        mine.bShareRead = true;
        break;
    case 0x30: // shareDenyRead
        mine.bShareWrite = true;
        break;
    case 0x40: // shareDenyNone
        mine.bShareRead = mine.bShareWrite = true;
        break;
    default: // shareCompat, shareExclusive
        break;
    }

    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // This may create the entry, but a new one has no records to conflict with, so a refusal never
    // leaves an empty entry behind.
    std::vector<OpenRecord>& opens = t.files[{dev, ino}];
    // The test runs both ways: after a read with 0x20, a second such read passes, while a write
    // with 0x40 is refused because the first record has bShareWrite false.
    for (const OpenRecord& other : opens) {
        bool bRefused = (mine.bRead && !other.bShareRead) || (mine.bWrite && !other.bShareWrite) ||
                        (other.bRead && !mine.bShareRead) || (other.bWrite && !mine.bShareWrite);
        if (bRefused)
            return nullptr;
    }
    mine.id = t.nextId++;
    opens.push_back(mine);
    return std::unique_ptr<ShareTicket>(new ShareTicket{dev, ino, mine.id});
}

bool IsOpen(uint64_t dev, uint64_t ino) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.files.count({dev, ino}) != 0;
}

} // namespace share
} // namespace orlemo
