#pragma once
// A VFS over SQLite's own for the server's connections: it passes every call through, but
// holds the writes of a commit's frames to the write-ahead log and writes them in one
// piece when the commit's last frame comes (SQLite writes each frame as two: its header
// and its page). What is written, where and when it is synced are unchanged; a commit of
// ten pages costs one system call instead of twenty.

namespace adv::Internal {

// The VFS's name, registered on the first call (not as the default); nullptr when SQLite's
// default VFS cannot be wrapped, and connections then use SQLite's own.
const char* walWriterVfs();

} // namespace adv::Internal
