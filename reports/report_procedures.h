#pragma once
namespace qm {
namespace ProcedureName {
inline constexpr const char *PrintByKeyId = "PrintPEO:KeyId";
inline constexpr const char *PrintByLastName = "PrintPEO:KeyLastName";
}

// Registers PrintPEO:KeyId and PrintPEO:KeyLastName with the frame.
void registerReportProcedures();
}
