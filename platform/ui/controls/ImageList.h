// CImageList: a handle to a list of small icons that controls show by index.
#pragma once

#include "platform/core/Object.h"
#include "platform/ui/WinTypes.h"

// Number of images in himl; 0 for a null handle. Any thread.
int ImageList_GetImageCount(HIMAGELIST himl);
// Destroys an image list that the caller owns. The shell's system image list is never
// destroyed: for it this returns FALSE and does nothing. UI thread.
BOOL ImageList_Destroy(HIMAGELIST himl);

// Holds an image list handle. Attach takes a handle without registering it anywhere; the
// destructor destroys the list it still holds, so a holder of a list it does not own (the
// shell's system image list) calls Detach first. UI thread.
class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Takes hImageList as this object's handle. FALSE (and nothing taken) when the object
    // already holds one or hImageList is null.
    BOOL Attach(HIMAGELIST hImageList);
    // Gives the handle up without destroying the list; returns it (null when there was none).
    HIMAGELIST Detach();
    // Destroys the held list (see ImageList_Destroy) and forgets the handle.
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    HIMAGELIST m_hImageList = nullptr;
};
