#include "gui/volume_watch.h"

namespace tarvik {

TVolumeWatch::TVolumeWatch(QObject* parent, int intervalMs, std::string mountTable,
                           TOnChange onChange)
    : QObject(parent), fMountTable(std::move(mountTable)), fOnChange(std::move(onChange)) {
    for (const TMountedVolume& v : MountedVolumes(fMountTable)) fKnown.insert(v.root);
    connect(&fTimer, &QTimer::timeout, this, [this] { Poll(); });
    fTimer.start(intervalMs);
}

void TVolumeWatch::Poll() {
    const std::vector<TMountedVolume> now = MountedVolumes(fMountTable);
    std::set<std::string> roots;
    std::vector<TMountedVolume> added;
    for (const TMountedVolume& v : now) {
        roots.insert(v.root);
        if (fKnown.count(v.root) == 0) added.push_back(v);
    }
    std::vector<std::string> removed;
    for (const std::string& root : fKnown)
        if (roots.count(root) == 0) removed.push_back(root);
    if (added.empty() && removed.empty()) return;
    // The timer does not fire into the handler's own dialogs again.
    fTimer.stop();
    const bool handled = fOnChange(added, removed);
    fTimer.start();
    if (handled) fKnown = std::move(roots);
}

}  // namespace tarvik
