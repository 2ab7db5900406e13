// Connects the engine's operation table to the link layers: the ISP operations and the
// single-writer link, so that the runner and the window reach them through engine.Ops.
#pragma once

namespace burnix {

class Engine;

void InstallEngineOperations(Engine& engine);

}  // namespace burnix
