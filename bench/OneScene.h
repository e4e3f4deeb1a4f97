// The benchmarks set up module state the whole program shares: the buffer pool, the trees of a
// data file, the oscilloscope's drawing area, the settings. A scene kept for the benchmarks of
// one file would have its state reset under it by the next file's set-up, and its teardown
// would then reset what is no longer its own. So one scene lives at a time: every set-up ends
// the scene alive first (EndScene), a kept scene is made through OnlyScene, and the benchmarks'
// main ends the last one before the program exits.
#pragma once

namespace qm::bench {

struct LiveScene {
  void* scene = nullptr;
  void (*end)(void*) = nullptr;
  const void* kind = nullptr;
};
inline LiveScene liveScene;

// Tears the scene alive down (nothing when there is none), while its state is still its own.
inline void EndScene() {
  const LiveScene alive = liveScene;
  liveScene = {};
  if (alive.end != nullptr) alive.end(alive.scene);
}

// The scene of type S, made afresh after ending any other; it lives until the next set-up.
template <class S> S& OnlyScene() {
  static const char kind = 0;
  if (liveScene.kind != &kind) {
    EndScene();
    S* made = new S();
    liveScene = {made, [](void* s) { delete static_cast<S*>(s); }, &kind};
  }
  return *static_cast<S*>(liveScene.scene);
}

}  // namespace qm::bench
