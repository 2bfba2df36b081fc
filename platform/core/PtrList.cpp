/*
 * A doubly linked list of untyped pointers whose nodes are carved out of malloc'ed blocks. Adding
 * takes a node from a free list, which is refilled one block at a time; removing unlinks the node
 * and puts it back. A POSITION is simply a node's address, so it stays valid until that node is
 * removed or the list is emptied. The list stores the pointers but does not free what they point
 * to.
 */
#include "platform/core/PtrList.h"

#include <cstdlib>
#include <new>

namespace {

// Blocks are chained through their first pointer; the nodes follow it.
struct BlockHeader {
    // The block allocated before this one; null in the oldest.
    void* pNext;
};

} // namespace

// A size of zero or less becomes 10, because NewNode needs at least one node from a new block.
CPtrList::CPtrList(int nBlockSize) : m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}

CPtrList::~CPtrList() {
    RemoveAll();
}

// Returns a reference, so the caller can replace the stored pointer. The list must not be empty;
// the ASSERT is the one check.
void*& CPtrList::GetHead() {
    ASSERT(m_pNodeHead != nullptr);
    return m_pNodeHead->data;
}
void* CPtrList::GetHead() const {
    ASSERT(m_pNodeHead != nullptr);
    return m_pNodeHead->data;
}
void*& CPtrList::GetTail() {
    ASSERT(m_pNodeTail != nullptr);
    return m_pNodeTail->data;
}
void* CPtrList::GetTail() const {
    ASSERT(m_pNodeTail != nullptr);
    return m_pNodeTail->data;
}

// Sets the new node's own links but not those of its neighbours or the list's ends; AddHead and
// AddTail finish that.
CPtrList::CNode* CPtrList::NewNode(CNode* pPrev, CNode* pNext) {
    if (!m_pNodeFree) {
        size_t nBytes = sizeof(BlockHeader) + sizeof(CNode) * size_t(m_nBlockSize);
        auto* pBlock = static_cast<BlockHeader*>(std::malloc(nBytes));
        // Thrown before the list is changed, so its contents survive a failed allocation.
        if (!pBlock)
            throw std::bad_alloc();
        pBlock->pNext = m_pBlocks;
        m_pBlocks = pBlock;
        // Chain the new nodes into the free list, last node first, so the first is used first.
        CNode* pNode = reinterpret_cast<CNode*>(pBlock + 1) + (m_nBlockSize - 1);
        // With 10 nodes this runs from node 9 down to node 0, leaving m_pNodeFree at node 0, whose
        // pNext is node 1.
        for (int i = m_nBlockSize - 1; i >= 0; --i, --pNode) {
            pNode->pNext = m_pNodeFree;
            m_pNodeFree = pNode;
        }
    }
    CNode* pNode = m_pNodeFree;
    m_pNodeFree = m_pNodeFree->pNext;
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    pNode->data = nullptr;
    ++m_nCount;
    return pNode;
}

// The node must already be unlinked. Removing the last element releases the blocks, so the node's
// memory may be gone on return.
void CPtrList::FreeNode(CNode* pNode) {
    pNode->pNext = m_pNodeFree;
    m_pNodeFree = pNode;
    --m_nCount;
    // The blocks stay until RemoveAll, as MFC keeps them, unless the list is now empty.
    if (m_nCount == 0)
        RemoveAll();
}

POSITION CPtrList::AddHead(void* newElement) {
    CNode* pNewNode = NewNode(nullptr, m_pNodeHead);
    pNewNode->data = newElement;
    // In an empty list the new node becomes both head and tail.
    if (m_pNodeHead)
        m_pNodeHead->pPrev = pNewNode;
    else
        m_pNodeTail = pNewNode;
    m_pNodeHead = pNewNode;
    return reinterpret_cast<POSITION>(pNewNode);
}

POSITION CPtrList::AddTail(void* newElement) {
    CNode* pNewNode = NewNode(m_pNodeTail, nullptr);
    pNewNode->data = newElement;
    if (m_pNodeTail)
        m_pNodeTail->pNext = pNewNode;
    else
        m_pNodeHead = pNewNode;
    m_pNodeTail = pNewNode;
    return reinterpret_cast<POSITION>(pNewNode);
}

// Frees the blocks, not the objects the elements point to. Every POSITION becomes invalid, but the
// list can be filled again with the same block size.
void CPtrList::RemoveAll() {
    m_nCount = 0;
    m_pNodeHead = m_pNodeTail = m_pNodeFree = nullptr;
    while (m_pBlocks) {
        // Read before the free, since the link lies inside the block.
        void* pNext = static_cast<BlockHeader*>(m_pBlocks)->pNext;
        std::free(m_pBlocks);
        m_pBlocks = pNext;
    }
}

void* CPtrList::RemoveHead() {
    ASSERT(m_pNodeHead != nullptr);
    CNode* pOldNode = m_pNodeHead;
    // Saved now because FreeNode may free the block that holds the node.
    void* returnValue = pOldNode->data;
    m_pNodeHead = pOldNode->pNext;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = nullptr;
    else
        m_pNodeTail = nullptr;
    FreeNode(pOldNode);
    return returnValue;
}

void* CPtrList::RemoveTail() {
    ASSERT(m_pNodeTail != nullptr);
    CNode* pOldNode = m_pNodeTail;
    void* returnValue = pOldNode->data;
    m_pNodeTail = pOldNode->pPrev;
    if (m_pNodeTail)
        m_pNodeTail->pNext = nullptr;
    else
        m_pNodeHead = nullptr;
    FreeNode(pOldNode);
    return returnValue;
}

POSITION CPtrList::GetHeadPosition() const {
    return reinterpret_cast<POSITION>(m_pNodeHead);
}
POSITION CPtrList::GetTailPosition() const {
    return reinterpret_cast<POSITION>(m_pNodeTail);
}

// Moves rPosition on before returning the current element, and leaves it null after the last. A
// loop that kept the old position can therefore remove that element and carry on.
void*& CPtrList::GetNext(POSITION& rPosition) {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    ASSERT(pNode != nullptr);
    rPosition = reinterpret_cast<POSITION>(pNode->pNext);
    return pNode->data;
}
void* CPtrList::GetNext(POSITION& rPosition) const {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    ASSERT(pNode != nullptr);
    rPosition = reinterpret_cast<POSITION>(pNode->pNext);
    return pNode->data;
}
// Walks toward the head; rPosition becomes null after the first element.
void*& CPtrList::GetPrev(POSITION& rPosition) {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    ASSERT(pNode != nullptr);
    rPosition = reinterpret_cast<POSITION>(pNode->pPrev);
    return pNode->data;
}
void* CPtrList::GetPrev(POSITION& rPosition) const {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    ASSERT(pNode != nullptr);
    rPosition = reinterpret_cast<POSITION>(pNode->pPrev);
    return pNode->data;
}

// The position must belong to a live node; a stale one is not detected.
void*& CPtrList::GetAt(POSITION position) {
    ASSERT(position != nullptr);
    return reinterpret_cast<CNode*>(position)->data;
}
void* CPtrList::GetAt(POSITION position) const {
    ASSERT(position != nullptr);
    return reinterpret_cast<CNode*>(position)->data;
}
void CPtrList::SetAt(POSITION pos, void* newElement) {
    ASSERT(pos != nullptr);
    reinterpret_cast<CNode*>(pos)->data = newElement;
}

void CPtrList::RemoveAt(POSITION position) {
    CNode* pOldNode = reinterpret_cast<CNode*>(position);
    ASSERT(pOldNode != nullptr);
    // The head has no previous node, so the list's own pointer changes instead; the tail is
    // handled alike below. For a sole element both branches run and leave head and tail null.
    if (pOldNode == m_pNodeHead)
        m_pNodeHead = pOldNode->pNext;
    else
        pOldNode->pPrev->pNext = pOldNode->pNext;
    if (pOldNode == m_pNodeTail)
        m_pNodeTail = pOldNode->pPrev;
    else
        pOldNode->pNext->pPrev = pOldNode->pPrev;
    FreeNode(pOldNode);
}

// Compares the pointers themselves, not what they point to. The search begins after startAfter, or
// at the head when it is null, so passing the last hit finds the next: in a, b, a, searching for a
// gives the first node, then the third, then null.
POSITION CPtrList::Find(void* searchValue, POSITION startAfter) const {
    CNode* pNode = reinterpret_cast<CNode*>(startAfter);
    pNode = pNode ? pNode->pNext : m_pNodeHead;
    for (; pNode; pNode = pNode->pNext) {
        if (pNode->data == searchValue)
            return reinterpret_cast<POSITION>(pNode);
    }
    return nullptr;
}
