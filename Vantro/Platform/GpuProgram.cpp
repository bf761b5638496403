/*
 * Turns a shader program's description into a flat run of bytes and back. The encoder writes the
 * magic, version and stage, then three counted lists, then the GLSL text; the decoder takes the
 * same fields in the same order through a reader that checks each step against the bytes left.
 * Nothing in the bytes names a field, so the two must change together.
 */
#include "Vantro/Platform/GpuProgram.h"

#include <cstring>

namespace
{
constexpr char kMagic[4] = {'V', 'G', 'L', 'P'};
// The decoder accepts this number only, so a change to the layout needs a new one.
constexpr uint32_t kVersion = 1;
// Far above any real program; keeps a damaged file from asking for much.
constexpr uint32_t kMaxEntries = 64;
constexpr uint32_t kMaxNameLength = 256;

// Lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
  PutU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Borrows the bytes, which must outlive it. m_uAt never passes m_uSize, so the subtractions that
// give the bytes left cannot wrap.
class CReader
{
public:
  CReader(const uint8_t* data, size_t size) : m_pData(data), m_uSize(size) {}

  bool U32(uint32_t& value)
  {
    if (m_uSize - m_uAt < 4)
      return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<uint32_t>(m_pData[m_uAt + i]) << (8 * i);
    m_uAt += 4;
    return true;
  }

  bool Text(std::string& text, uint32_t maxLength)
  {
    uint32_t length;
    // The length is held against the bytes left before any are copied. A failure may leave the
    // reader past the length, so callers give up at the first false.
    if (!U32(length) || length > maxLength || m_uSize - m_uAt < length)
      return false;
    text.assign(reinterpret_cast<const char*>(m_pData + m_uAt), length);
    m_uAt += length;
    return true;
  }

  bool Count(uint32_t& count) { return U32(count) && count <= kMaxEntries; }
  bool AtEnd() const { return m_uAt == m_uSize; }

private:
  const uint8_t* m_pData;
  size_t m_uSize;
  size_t m_uAt = 0;
};
} // namespace

std::vector<uint8_t> GpuEncodeProgram(const CGpuProgramInfo& info)
{
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  PutU32(out, kVersion);
  PutU32(out, info.m_eStage);
  PutU32(out, static_cast<uint32_t>(info.m_lBlocks.size()));
  for (const CGpuProgramBlock& block : info.m_lBlocks)
  {
    PutU32(out, block.m_uSlot);
    PutText(out, block.m_sName);
  }
  PutU32(out, static_cast<uint32_t>(info.m_lSamplers.size()));
  for (const CGpuProgramSampler& sampler : info.m_lSamplers)
  {
    PutU32(out, sampler.m_uTextureSlot);
    PutU32(out, sampler.m_uSamplerSlot);
    PutText(out, sampler.m_sName);
  }
  PutU32(out, static_cast<uint32_t>(info.m_lInputs.size()));
  for (const CGpuProgramInput& input : info.m_lInputs)
  {
    PutU32(out, input.m_uSemanticIndex);
    PutU32(out, input.m_uLocation);
    PutText(out, input.m_sSemantic);
  }
  PutText(out, info.m_sGlsl);
  return out;
}

// On false, info may hold the fields read so far; use it only after true.
bool GpuDecodeProgram(const void* bytes, size_t size, CGpuProgramInfo& info)
{
  info = CGpuProgramInfo();
  if (!bytes || size < 4 || memcmp(bytes, kMagic, 4) != 0)
    return false;
  CReader reader(static_cast<const uint8_t*>(bytes) + 4, size - 4);
  uint32_t version, stage, count;
  if (!reader.U32(version) || version != kVersion || !reader.U32(stage) || stage >= GpuStage_Count)
    return false;
  info.m_eStage = static_cast<GpuStage>(stage);

  if (!reader.Count(count))
    return false;
  info.m_lBlocks.resize(count);
  for (CGpuProgramBlock& block : info.m_lBlocks)
  {
    if (!reader.U32(block.m_uSlot) || block.m_uSlot >= kGpuConstantBufferSlots || !reader.Text(block.m_sName, kMaxNameLength))
      return false;
  }
  if (!reader.Count(count))
    return false;
  info.m_lSamplers.resize(count);
  for (CGpuProgramSampler& sampler : info.m_lSamplers)
  {
    // Each read moves the reader, so these tests must stay in the order the encoder wrote the
    // fields.
    if (!reader.U32(sampler.m_uTextureSlot) || sampler.m_uTextureSlot >= kGpuTextureSlots || !reader.U32(sampler.m_uSamplerSlot) ||
        sampler.m_uSamplerSlot >= kGpuSamplerSlots || !reader.Text(sampler.m_sName, kMaxNameLength))
      return false;
  }
  if (!reader.Count(count))
    return false;
  info.m_lInputs.resize(count);
  for (CGpuProgramInput& input : info.m_lInputs)
  {
    if (!reader.U32(input.m_uSemanticIndex) || !reader.U32(input.m_uLocation) || input.m_uLocation >= 16 ||
        !reader.Text(input.m_sSemantic, kMaxNameLength))
      return false;
  }
  if (!reader.Text(info.m_sGlsl, 0x1000000) || info.m_sGlsl.empty())
    return false;
  // Bytes left over after the GLSL text make the whole program fail.
  return reader.AtEnd();
}
