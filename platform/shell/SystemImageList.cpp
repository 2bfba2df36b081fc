#include "platform/shell/SystemImageList.h"

#include "platform/shell/Shell.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QStyle>
#include <QThread>

#include <map>
#include <mutex>
#include <vector>

namespace orlemo::shell {

namespace {

constexpr int kIconSize = 16;

struct Cache {
    std::mutex mutex;
    orlemo::ui::ImageList* list = nullptr;
    std::vector<QImage> pictures;     // by index, to find an icon that is already there
    std::map<std::string, int> byExt; // lower-case extension -> index
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QImage Picture(const QIcon& icon) {
    return icon.pixmap(QSize(kIconSize, kIconSize))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Called with the cache locked.
int AddIcon(Cache& cache, const QIcon& icon) {
    cache.pictures.push_back(Picture(icon));
    return cache.list->Add(icon);
}

} // namespace

orlemo::ui::ImageList* SystemImageList() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.list)
        return cache.list;
    // Icons need the GUI application, and the first lookup must run on its thread.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !OnGuiThread())
        return nullptr;
    QFileIconProvider provider;
    QIcon openFolder;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        openFolder = app->style()->standardIcon(QStyle::SP_DirOpenIcon);
    if (openFolder.isNull())
        openFolder = provider.icon(QAbstractFileIconProvider::Folder);
    // The list is never freed: handles to it stay valid until the program ends.
    cache.list = new orlemo::ui::ImageList(/*bPermanent=*/true);
    AddIcon(cache, provider.icon(QAbstractFileIconProvider::File));   // SYSIMAGE_FILE
    AddIcon(cache, provider.icon(QAbstractFileIconProvider::Folder)); // SYSIMAGE_FOLDER
    AddIcon(cache, openFolder);                                       // SYSIMAGE_OPENFOLDER
    AddIcon(cache, provider.icon(QAbstractFileIconProvider::Drive));  // SYSIMAGE_DRIVE
    // What a screen reader says beside a row's name.
    cache.list->SetDescription(SYSIMAGE_FOLDER, QString::fromUtf8("文件夹"));
    cache.list->SetDescription(SYSIMAGE_OPENFOLDER, QString::fromUtf8("文件夹"));
    cache.list->SetDescription(SYSIMAGE_DRIVE, QString::fromUtf8("驱动器"));
    return cache.list;
}

int FileIconIndex(const std::string& hostPath, const std::string& ext) {
    if (ext.empty() || !SystemImageList())
        return SYSIMAGE_FILE;
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.byExt.find(ext);
        if (it != cache.byExt.end())
            return it->second;
    }
    if (!OnGuiThread())
        return SYSIMAGE_FILE;
    // The provider runs outside the lock; only the UI thread gets here, so no extension is
    // looked up twice.
    QFileIconProvider provider;
    provider.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
    const QIcon icon = provider.icon(QFileInfo(QString::fromUtf8(hostPath.c_str())));
    // The provider has no icon for a file that is gone (a row's entry may be, by the time its
    // icon is asked for): that file gets the file icon, and the extension is asked again.
    if (icon.isNull())
        return SYSIMAGE_FILE;
    const QImage picture = Picture(icon);
    std::lock_guard<std::mutex> lock(cache.mutex);
    int index = -1;
    for (size_t i = 0; i < cache.pictures.size(); ++i) {
        if (cache.pictures[i] == picture) {
            index = (int)i;
            break;
        }
    }
    if (index < 0)
        index = AddIcon(cache, icon);
    cache.byExt.emplace(ext, index);
    return index;
}

} // namespace orlemo::shell
