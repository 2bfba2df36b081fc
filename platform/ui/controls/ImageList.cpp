/*
 * Keeps icons and their spoken descriptions in two vectors under one mutex and hands both out by
 * value, so a caller's copy stays good after the lock is released. CImageList wraps the raw handle
 * and frees it through ImageList_Destroy, which refuses null and permanent lists.
 */
#include "platform/ui/controls/ImageList.h"

#include "platform/ui/controls/ImageListData.h"

namespace orlemo::ui {

int ImageList::Add(const QIcon& icon) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icons.push_back(icon);
    return (int)m_icons.size() - 1;
}

QIcon ImageList::Icon(int nIndex) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nIndex < 0 || (size_t)nIndex >= m_icons.size())
        return QIcon();
    return m_icons[(size_t)nIndex];
}

void ImageList::SetDescription(int nIndex, const QString& description) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nIndex < 0 || (size_t)nIndex >= m_icons.size())
        return;
    // Descriptions grow on demand: with five icons and none described yet, describing index 3
    // makes this vector four long, its first three entries empty.
    if (m_descriptions.size() <= (size_t)nIndex)
        m_descriptions.resize((size_t)nIndex + 1);
    m_descriptions[(size_t)nIndex] = description;
}

QString ImageList::Description(int nIndex) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bound is m_descriptions and not m_icons, because an icon past the last described one has
    // no entry here.
    if (nIndex < 0 || (size_t)nIndex >= m_descriptions.size())
        return QString();
    return m_descriptions[(size_t)nIndex];
}

int ImageList::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return (int)m_icons.size();
}

} // namespace orlemo::ui

int ImageList_GetImageCount(HIMAGELIST himl) {
    return himl ? himl->Count() : 0;
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
    if (!himl || himl->IsPermanent())
        return FALSE;
    delete himl;
    return TRUE;
}

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Attach(HIMAGELIST hImageList) {
    if (m_hImageList || !hImageList)
        return FALSE;
    m_hImageList = hImageList;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    HIMAGELIST h = m_hImageList;
    m_hImageList = nullptr;
    return h;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList)
        return FALSE;
    // The handle is forgotten first, so the object ends up empty even when ImageList_Destroy
    // refuses a permanent list and returns FALSE.
    HIMAGELIST h = Detach();
    return ImageList_Destroy(h);
}
