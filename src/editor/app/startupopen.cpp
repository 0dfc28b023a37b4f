#include "editor/app/startupopen.h"

#include "imaging/document/prefetch.h"

namespace kv::editor {

StartupOpen::StartupOpen(const QString& path, QObject* parent) : QObject(parent), m_path(path) {
    m_prefetch = std::make_unique<imaging::ImagePrefetch>(path, [this] { emit readFinished(); });
    imaging::ImagePrefetch::registerForLoad(m_prefetch.get());
}

StartupOpen::~StartupOpen() {
    // Joined here, while this object is whole: the thread's last act is a signal of it.
    m_prefetch.reset();
}

std::unique_ptr<StartupOpen> StartupOpen::start(const QString& path) {
    if (path.isEmpty()) return nullptr;
    auto open = std::make_unique<StartupOpen>(path);
    if (!open->active()) return nullptr;
    return open;
}

void StartupOpen::discard() { m_prefetch.reset(); }

bool StartupOpen::active() const { return m_prefetch && m_prefetch->active(); }
bool StartupOpen::finished() const { return m_prefetch && m_prefetch->finished(); }

} // namespace kv::editor
