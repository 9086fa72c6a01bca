/*
 * Keeps the set of mounted roots and polls the mount table on a timer. Roots that appeared or
 * vanished since the last accepted change go to the callback.
 */
#include "gui/volume_watch.h"

namespace tarvik {

TVolumeWatch::TVolumeWatch(QObject* parent, int intervalMs, std::string mountTable,
                           TOnChange onChange)
    : QObject(parent), mountTable_(std::move(mountTable)), onChange_(std::move(onChange)) {
    for (const TMountedVolume& v : MountedVolumes(mountTable_)) known_.insert(v.root);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(intervalMs);
}

void TVolumeWatch::Poll() {
    const std::vector<TMountedVolume> now = MountedVolumes(mountTable_);
    std::set<std::string> roots;
    std::vector<TMountedVolume> added;
    for (const TMountedVolume& v : now) {
        roots.insert(v.root);
        if (known_.count(v.root) == 0) added.push_back(v);
    }
    std::vector<std::string> removed;
    for (const std::string& root : known_)
        if (roots.count(root) == 0) removed.push_back(root);
    if (added.empty() && removed.empty()) return;
    // The timer does not fire into the handler's own dialogs again.
    timer_.stop();
    const bool handled = onChange_(added, removed);
    // start() without an interval restarts the timer with the interval given in the constructor.
    timer_.start();
    // A declined change leaves known_ as it was, so the same difference is reported again at the
    // next poll; a new volume stays in added until the handler returns true.
    if (handled) known_ = std::move(roots);
}

}  // namespace tarvik
