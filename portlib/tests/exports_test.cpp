// libTarvix.so exports exactly its entry points and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  const std::string command = std::string(TARVIX_NM) + " -D --defined-only '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (name.empty()) name = type, type = address;  // a symbol without address
    names.insert(name);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return names;
}

TEST(Exports, LibTarvixShowsExactlyItsEntryPoints) {
  const std::set<std::string> expected = {
      "IICParameterConfig",
      "ReleasePortDriver",
      "IIC_Start",
      "IIC_Stop",
      "IIC_TransByte",
      "IIC_RecvByte",
      "IIC_Ack",
      "IIC_GetBytes",
      "IIC_PutBytes",
      "CheckIICHardware",
      "SetBasePortAddress",
      "SetISPClockDelay",
      "SetISPProgDelay",
      "ReadStatusPort",
      "WriteDataPort",
      "WriteControlPort",
      "CheckCRC",
      "CheckSum",
      "GetFileNameCode",
      "Str2Hex",
      "GetOperatingSystem",
      "GetTarvixDllVersion",
      "SetMessageBoxRoutine",
      "SetLinkNoteRoutine",
  };
  EXPECT_EQ(DefinedDynamicSymbols(TARVIX_LIBRARY), expected);
}

TEST(Exports, LibDLPortIOShowsExactlyItsTwoRoutines) {
  EXPECT_EQ(DefinedDynamicSymbols(DLPORTIO_LIBRARY),
            (std::set<std::string>{"DlPortReadPortUchar", "DlPortWritePortUchar"}));
}

}  // namespace
