/*
 * Builds the chunk list as text and writes it to disk. The text is a fixed head, one line for each
 * processed folder that directly holds files, and a fixed tail. WriteConsoleChunkListFile builds
 * the whole text before it opens the target, then reports success only if opening, writing and
 * closing all worked.
 */
#include "Vantro/_Win32/ConsoleChunkList.h"

#include <vector>

#include "Vantro/Log.h"
#include "Vantro/Platform/Files.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Ends inside chunk 1001, which stays open so that the folder lines can be added to it.
constexpr const char kListHead[] =
  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
  "<Package>\n"
  "\n"
  "  <Chunk Id=\"Registration\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"AppxManifest.xml\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"appdata.bin\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"*.png\"/>\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\".\" Include=\"resources.pri\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1000\">\n"
  "    <FileGroup DestinationPath=\"\\contents\\sounds\" SourcePath=\"contents\\sounds\" Include=\"*.*\"/>\n"
  "    <FileGroup DestinationPath=\"\\contents\\video\" SourcePath=\"contents\\video\" Include=\"*.*\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1001\">\n"
  "    <FileGroup DestinationPath=\"\\contents\\processed\" SourcePath=\"contents\\processed\" Include=\"*.*\"/>\n";

// Starts with the closing tag of chunk 1001, so it must follow the head and the folder lines
// directly.
constexpr const char kListTail[] =
  "</Chunk>\n"
  "\n"
  "  <Chunk Id=\"1002\" Marker=\"Launch\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\"..\\..\\..\\Release\\\" Include=\"Kestrune XboxOne.exe\"/>\n"
  "  </Chunk>\n"
  "\n"
  "  <Chunk Id=\"1073741823\">\n"
  "    <FileGroup DestinationPath=\"\\\" SourcePath=\"..\\..\\..\\\" Include=\"Update.AlignmentChunk\"/>\n"
  "  </Chunk>\n"
  "</Package>\n";
} // namespace

std::string BuildConsoleChunkList()
{
  std::vector<std::string> folders;
  FileListProcessedDirectoriesRecursive("", folders);
  std::string text = kListHead;
  for (const std::string& folder : folders)
  {
    std::vector<std::string> files;
    std::string path = "processed/" + folder + "/";
    // Folders that cannot be listed or hold no files get no line. For a folder "maps" the search
    // looks in "processed/maps/" and the line names "\contents\processed\maps".
    if (!FileListFiles(path.c_str(), files) || files.empty())
      continue;
    // The blank before this line's first equals sign is the list's own.
    text += "    <FileGroup DestinationPath =\"\\contents\\processed\\" + folder + "\" SourcePath=\"contents\\processed\\" +
            folder + "\" Include=\"*.*\"/>\n";
  }
  text += kListTail;
  return text;
}

int WriteConsoleChunkListFile(const char* path)
{
  std::string text = BuildConsoleChunkList();
  // The list lives outside the working folder, which the whole-file writer
  // refuses; the path is only mapped.
  char mapped[256];
  // An empty result counts as failure below, before any file is opened.
  FileMapPath(mapped, path);
  CSysFile file;
  bool written = mapped[0] && file.Open(mapped, CSysFile::OpenCreateOrTruncate) &&
                 file.Write(text.data(), static_cast<int64_t>(text.size()));
  // Close stands first so that it runs even after a failed write, and its own failure makes the
  // result false.
  written = file.Close() && written;
  if (!written)
  {
    LogPrintF("Could not write %s", true, path ? path : "");
    return 1;
  }
  return 0;
}
