// The object behind HIMAGELIST: small icons by index. Internal to the layer (Qt allowed).
#pragma once

#include "platform/ui/WinTypes.h"

#include <QIcon>
#include <QImage>

#include <mutex>
#include <vector>

namespace orlemo::ui {

// Images are only ever appended, so an index stays valid for the list's life. Any thread may
// read or append; controls read at paint time on the UI thread.
class ImageList {
public:
    explicit ImageList(bool bPermanent = false) : m_bPermanent(bPermanent) {}
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // Appends icon and returns its index.
    int Add(const QIcon& icon);
    // The icon at nIndex, or a null icon when there is none.
    QIcon Icon(int nIndex) const;
    // What the image at nIndex stands for, as a screen reader says it ("文件夹"); empty when
    // nothing was said.
    void SetDescription(int nIndex, const QString& description);
    QString Description(int nIndex) const;
    int Count() const;
    // The shell's system image list is permanent: ImageList_Destroy leaves it alone.
    bool IsPermanent() const { return m_bPermanent; }

    static ImageList* FromHandle(HIMAGELIST h) { return h; }

private:
    mutable std::mutex m_mutex;
    std::vector<QIcon> m_icons;
    std::vector<QString> m_descriptions; // by index, as long as the last one set
    const bool m_bPermanent;
};

} // namespace orlemo::ui
