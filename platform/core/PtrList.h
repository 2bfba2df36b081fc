// CPtrList: a doubly linked list of void*, its nodes allocated nBlockSize at a time.
#pragma once

#include "platform/core/Object.h"

// MFC's list of pointers. Freed nodes go to a free list and are reused; the blocks are freed by
// RemoveAll and the destructor. POSITION values stay valid until their node is removed. Not
// thread-safe.
class CPtrList : public CObject {
public:
    explicit CPtrList(int nBlockSize = 10);
    ~CPtrList() override;
    CPtrList(const CPtrList&) = delete;
    CPtrList& operator=(const CPtrList&) = delete;

    int GetCount() const { return m_nCount; }
    BOOL IsEmpty() const { return m_nCount == 0; }

    // The list must not be empty.
    void*& GetHead();
    void* GetHead() const;
    void*& GetTail();
    void* GetTail() const;
    void* RemoveHead();
    void* RemoveTail();

    POSITION AddHead(void* newElement);
    POSITION AddTail(void* newElement);
    void RemoveAll();

    POSITION GetHeadPosition() const;
    POSITION GetTailPosition() const;
    // Return the element at rPosition and move rPosition to the next (previous) node, or null.
    void*& GetNext(POSITION& rPosition);
    void* GetNext(POSITION& rPosition) const;
    void*& GetPrev(POSITION& rPosition);
    void* GetPrev(POSITION& rPosition) const;

    void*& GetAt(POSITION position);
    void* GetAt(POSITION position) const;
    void SetAt(POSITION pos, void* newElement);
    void RemoveAt(POSITION position);

    // First node holding searchValue after startAfter (from the head when null); null when none.
    POSITION Find(void* searchValue, POSITION startAfter = nullptr) const;

private:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        void* data;
    };
    CNode* NewNode(CNode* pPrev, CNode* pNext);
    void FreeNode(CNode* pNode);

    CNode* m_pNodeHead = nullptr;
    CNode* m_pNodeTail = nullptr;
    int m_nCount = 0;
    CNode* m_pNodeFree = nullptr;
    // Each block: a link to the next block, then nBlockSize nodes.
    void* m_pBlocks = nullptr;
    int m_nBlockSize;
};
