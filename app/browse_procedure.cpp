#include "app/browse_procedure.h"
namespace qm {
void registerBrowseProcedure() {}
}
