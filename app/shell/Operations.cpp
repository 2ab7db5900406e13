#include "Operations.h"

#include "core/Engine.h"
#include "isp/IspOperations.h"
#include "writer/WriterOperations.h"

namespace burnix {

void InstallEngineOperations(Engine& engine) {
  InstallIspOperations(engine);
  InstallWriterOperations(engine);
}

}  // namespace burnix
