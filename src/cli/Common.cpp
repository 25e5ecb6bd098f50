// Helpers shared by the subcommands: text for output, files, containers, seeding, question codes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/Cli.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"
#include "tech/Text.h"

namespace velk::cli {

std::string TDocument::Where(const void* object) const {
  auto it = object ? Places.find(object) : Places.end();
  if (it == Places.end()) return File + ": ";
  return File + ":" + std::to_string(it->second.Line) + ":" + std::to_string(it->second.Column) + ": ";
}

std::string U8(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

std::string ErrorText(const std::exception& e) {
  if (auto* v = dynamic_cast<const EVelkError*>(&e)) return U8(v->Message());
  return e.what();
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ECliError("cannot open \"" + path + "\": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw ECliError("cannot read \"" + path + "\"");
  return std::move(s).str();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw ECliError("cannot create \"" + path + "\": " + std::strerror(errno));
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw ECliError("cannot write \"" + path + "\"");
}

std::string ExecutableDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

void ApplySeed(const std::string* seed) {
  if (seed) SeedRandomDeterministic(*seed);
}

std::string SectionPath(const TQuestion& question) {
  std::vector<std::string> names;
  for (const TvkSection* s = question.Section(); s && s->Parent(); s = s->Parent())
    names.push_back(U8(TvkSection::GetDisplayName(s->Name())));
  std::string path;
  for (size_t i = names.size(); i-- > 0;) {
    if (!path.empty()) path += " / ";
    path += names[i];
  }
  return path.empty() ? "/" : path;
}

std::string QuestionCode(const TvkTest& test, const TQuestion& question) {
  std::string code = IntToStr(question.Tag());
  if (test.ID() > 0) code += "-" + UIntToStr(test.ID());
  return code;
}

TDocument ReadContainerDocument(const std::string& path) {
  TDocument doc;
  doc.Test = std::make_unique<TvkTest>();
  doc.Profile = std::make_unique<TvkTestProfile>();
  ReadContainerFile(path, [&](const std::string& title, TStream& payload) {
    doc.Title = title;
    ReadBudgetedRecord(payload, *doc.Test);
    ReadBudgetedRecord(payload, *doc.Profile);
  });
  doc.Test->SetTitle(doc.Title);
  return doc;
}

std::string TestRecord(const TDocument& doc) { return SaveObjectToBytes(*doc.Test); }
std::string ProfileRecord(const TDocument& doc) { return SaveObjectToBytes(*doc.Profile); }

bool LooksLikeContainer(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A source file is text; a container holds the magic somewhere before its trailer. Reading the
  // trailer's length word is enough to tell them apart without reading the whole file.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 40) return false;
  in.seekg(size - 24);
  int32_t length = 0;
  in.read(reinterpret_cast<char*>(&length), 4);
  const std::streamoff magicAt = size - 24 - length;
  if (length < 16 || magicAt < 0) return false;
  in.seekg(magicAt);
  unsigned char magic[16];
  in.read(reinterpret_cast<char*>(magic), 16);
  return in && std::memcmp(magic, kContainerMagic, 16) == 0;
}

TDocument LoadAny(const std::string& path) {
  {
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw ECliError("cannot open \"" + path + "\": " + std::strerror(errno));
  }
  if (LooksLikeContainer(path)) return ReadContainerDocument(path);
  // A damaged container is still binary: read it as one, so that its message is about the file.
  std::ifstream in(path, std::ios::binary);
  std::string head(65536, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  if (head.find('\0') != std::string::npos) return ReadContainerDocument(path);
  return ReadSourceFile(path);
}

}  // namespace velk::cli
