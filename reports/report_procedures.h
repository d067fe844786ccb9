#pragma once
namespace qm {
// Registers PrintPEO:KeyId and PrintPEO:KeyLastName with the frame.
void registerReportProcedures();
}
