// Hashed sets of inode numbers, one per device.
#include "inode_set.h"

#include <algorithm>

// Keeps inode numbers apart by device, since two devices may use the same number; insert adds a
// device's set on first sight, and size sums them.
bool storage_inode_set::insert(dev_t dev, ino_t ino)
{
    auto d = std::find_if(devices_.begin(), devices_.end(), [dev](const auto& x) { return x.first == dev; });
    if (d == devices_.end()) d = devices_.insert(devices_.end(), {dev, {}});
    return d->second.insert(ino).second;
}

std::size_t storage_inode_set::size() const
{
    std::size_t n = 0;
    for (const auto& d : devices_) n += d.second.size();
    return n;
}
