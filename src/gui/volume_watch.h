#pragma once
// Watches the mounted volumes for the window's next card: polls the kernel's mount table (the
// same one the command line's "cards" reads) and reports the volumes that came and went.
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/mounted_volumes.h"

namespace tarvik {

class TVolumeWatch : public QObject {
    Q_OBJECT
  public:
    // Returns false when the change cannot be dealt with now (a dialog is open): it is reported
    // again at the next poll.
    using TOnChange = std::function<bool(const std::vector<TMountedVolume>& added,
                                         const std::vector<std::string>& removed)>;

    // The volumes mounted now are known; only later changes are reported. mountTable: the
    // kernel's table to read (MountedVolumes).
    TVolumeWatch(QObject* parent, int intervalMs, std::string mountTable, TOnChange onChange);
    // Looks at once (the timer does it every intervalMs).
    void Poll();
    // Whether a volume is mounted at root.
    bool Mounted(const std::string& root) const { return known_.count(root) > 0; }

  private:
    QTimer timer_;
    std::string mountTable_;
    TOnChange onChange_;
    std::set<std::string> known_;
};

}  // namespace tarvik
