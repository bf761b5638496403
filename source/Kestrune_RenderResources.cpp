/*
 * Loads the shader pairs, pictures and effects that drawing shares, and uploads the constants some
 * of those shaders read. Load does the bulk of it in a fixed order: shader pairs first, then the
 * skinning and bloom tables that copy their draw mode numbers, then pictures, effects, the ball
 * distance map and the controller glyphs. A pair is a named resource whose draw mode number leads
 * to a record in g_Renderer, and that record owns the constant buffer. The Set methods write into
 * those buffers and hand back the mode to draw with, so they are called before the draw that needs
 * the values.
 */
#include "Kestrune_RenderResources.h"
#include "UI/UI_SystemButton.h"
#include "Kestrune_ArtShaderConstants.h"
#include "Kestrune_GameServices.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "ScreenComposite.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"
#include "Vantro/Utils.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
const char* const kSourcePath = "source/Kestrune_RenderResources";
// One number for each loader, so that a fatal error tells which of the three asked for the shader.
constexpr int kPixelPairFatalLine = 344;
constexpr int kVertexPairFatalLine = 363;
constexpr int kFullPairFatalLine = 378;
// Marks the distance map's processed copy as made by this formula: a change
// of the formula makes the copy stale.
constexpr uint32_t kBallPhysDistHash = 0x62706431u;

// Turns a draw mode number into its renderer record. A failed registration leaves the mode at -1,
// which falls below the first custom mode and gives null here, so callers test the result. They
// look the record up again for each use instead of storing the pointer.
CustomDrawModeRecord* RecordOf(int mode)
{
  const int index = mode - DrawMode_FirstCustom;
  if (index < 0 || index >= static_cast<int>(g_Renderer.m_lCustomDrawModes.size()))
    return nullptr;
  return &g_Renderer.m_lCustomDrawModes[static_cast<size_t>(index)];
}

// Direct3D 11 wants constant buffer sizes in multiples of 16 bytes: 36 becomes 48, 180 becomes
// 192.
uint32_t RoundUp16(int32_t bytes) { return (static_cast<uint32_t>(bytes) + 15u) & ~15u; }

// The common path of the three loaders, which differ only in how they build the name and the flags
// word. The lock is held from the lookup to the sizing of the buffer; it nests, since the callees
// take it again.
std::shared_ptr<CCustomDrawMode> LoadPair(CResourceHandler& handler, const std::string& name, uint32_t flags,
                                          int32_t constantBytes, int fatalLine)
{
  RenderLock lock;
  std::shared_ptr<CCustomDrawMode> pair = GetShaderResource(handler, name.c_str(), flags);
  if (pair->GetLoadState() == kResourceFailed)
  {
    // If FatalError returns, the failed pair is still handed back, without a buffer, so callers
    // get an object and not null.
    const std::string text = "Could not load shader '" + name + "'";
    FatalError(kSourcePath, fatalLine, text.c_str());
    return pair;
  }
  // Zero is skipped, not passed on: SetConstantBufferSize(0) would drop a buffer that an already
  // loaded pair holds, such as a shared one.
  if (constantBytes != 0)
    pair->SetConstantBufferSize(constantBytes);
  return pair;
}
} // namespace

// The rows stand in the order of EShaderPair, because Load fills m_aspShaders by row and the other
// methods read it by enum value. The last column names the row whose constant buffer is shared, or
// -1. Such a row asks for 0 bytes of its own and must come after the row it names, since Load
// links the two as soon as it reaches the later one.
const CShaderPairRow kShaderPairRows[kShaderPairCount] = {
    {CShaderPairRow::kPixel, "", "test", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "plus_stroke", 0, VertexFormat_VT, DrawMode_Alpha, kShaderFlagTextureFormat, -1},
    {CShaderPairRow::kPixel, "", "plus_stroke_pm", 0, VertexFormat_VT, DrawMode_Alpha, kShaderFlagTextureFormat, -1},
    {CShaderPairRow::kPixel, "", "grow_border", 8, VertexFormat_VT, DrawMode_Alpha, kShaderFlagTextureFormat, -1},
    {CShaderPairRow::kPixel, "", "wavey", 24, VertexFormat_VTT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "wavey_grayalpha", 24, VertexFormat_VTT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "colorgrading", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "blur_v", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "blur_h_plus_stroke", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "blur_nonpremul", 180, VertexFormat_VT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "physmap_vel", 0, VertexFormat_VT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "physmap_obj", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    // The bloom draws copy the whole 20-byte bloom block into the extract and
    // combine buffers: 16 bytes cannot hold it, so those rows take the
    // block's size (a 32-byte buffer, as the 24 of the last row gives).
    {CShaderPairRow::kPixel, "", "bloom_extract", kBloomParamBytes, VertexFormat_VT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "bloom_extract_4", kBloomParamBytes, VertexFormat_VT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "bloom_blur", 180, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "bloom_combine", kBloomParamBytes, VertexFormat_VTT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "bloom_combine_and_colorgrade", 24, VertexFormat_VTT, DrawMode_Copy, 0, -1},
    {CShaderPairRow::kPixel, "", "caustics_overlay", 4, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "caustics_cloud", 24, VertexFormat_VT, DrawMode_Alpha, kShaderFlagTextureFormat, -1},
    {CShaderPairRow::kPixel, "", "fogofwar", 4, VertexFormat_VTT, DrawMode_PreMulAlpha, 0, -1},
    {CShaderPairRow::kPixel, "", "fogofwar_static", 0, VertexFormat_VTT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "fogofwar_reveal", 0, VertexFormat_VT, DrawMode_Erase, 0, -1},
    {CShaderPairRow::kPixel, "", "crossfade", 0, VertexFormat_VTT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "alphacompare_on_blue", 0, VertexFormat_VT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "yuvtorgb", 0, VertexFormat_VTT, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "edit_bkg", 8, VertexFormat_V, DrawMode_Alpha, 0, -1},
    {CShaderPairRow::kPixel, "", "edit_selection", 16, VertexFormat_VT, DrawMode_Alpha, kShaderFlagTextureFormat, -1},
    {CShaderPairRow::kVertex, "wavey_anchored_vs", "", 12, VertexFormat_VTT, 1, 0, -1},
    {CShaderPairRow::kVertex, "displacement_vs", "", 16, VertexFormat_VTT, 1, 0, -1},
    {CShaderPairRow::kVertex, "physgrid_vs", "", 544, VertexFormat_VTT, 1, 0, -1},
    {CShaderPairRow::kVertex, "skinning_vs", "", 7680, VertexFormat_VTCC, 1, 0, -1},
    {CShaderPairRow::kVertex, "skinning_vs", "", 0, VertexFormat_VTCC, 2, 0, kShaderSkinning},
    {CShaderPairRow::kFull, "skinning_vs", "plus_stroke", 0, VertexFormat_VTCC, 0, kShaderFlagVertexConstants,
     kShaderSkinning},
    {CShaderPairRow::kFull, "physgrid_vs", "plus_stroke", 544, VertexFormat_VTT, 0,
     kShaderFlagTextureFormat | kShaderFlagVertexConstants, -1},
    {CShaderPairRow::kFull, "wavey_anchored_caustics_vs", "wavey_anchored_caustics_ps", 36, VertexFormat_VTT, 0,
     kShaderFlagTextureFormat | kShaderFlagVertexConstants | kShaderFlagPixelConstants, -1},
};

// A picture's position here is its index in m_aspImages, so moving a row changes which picture a
// reader of that index gets. Load adds the quiet flag to each row's flags.
const CRenderImageRow kRenderImageRows[kRenderImageCount] = {
    {"pickups/fruit4", 0x10200},
    {"pickups/fruit1", 0x10200},
    {"pickups/fruit2", 0x10200},
    {"pickups/fruit3", 0x10200},
    {"pickups/fruit_medium", 0x10200},
    {"pickups/fruit_large", 0x10200},
    {"pickups/fruit_from_powerup_1", 0x10200},
    {"pickups/fruit_from_powerup_2", 0x10200},
    {"objects/spinner_fruit", 0x10200},
    {"objects/spinner_fruit_socket", 0x10200},
    {"objects/spinner_mana", 0x10200},
    {"objects/spinner_mana_socket", 0x10200},
    {"objects/spinner_ember", 0x10200},
    {"objects/spinner_ember_socket", 0x10200},
    {"objects/spinner_disabled", 0x10200},
    {"objects/spinner_disabled_socket", 0x10200},
    {"fx/bumper", 0x10200},
    {"fx/bumper_depleted", 0x10200},
    {"fx/bumper_loop", 0x10200},
    {"fx/bumper_loop_depleted", 0x10200},
    {"pickups/kickback", 0x10200},
    {"items/collectible", 0x10200},
    {"fx/streaks_1", 0x10200},
    {"fx/streaks_2", 0x10200},
    {"pickups/shadowtest", 0x10200},
    {"fx/vignette", 0x2010200},
    {"pickups/bubble", 0x10200},
    {"pickups/fruit_from_powerup_bubble", 0x10200},
    {"objects/lamps/rollover_2_on", 0x10200},
    {"objects/lamps/rollover_2_off", 0x10200},
    {"objects/lamps/rollover_3_on", 0x10200},
    {"objects/lamps/rollover_3_off", 0x10200},
    {"objects/lamps/rollover_1_on", 0x10200},
    {"objects/lamps/rollover_1_off", 0x10200},
    {"objects/lamps/cycle_lamp_2_on", 0x10200},
    {"objects/lamps/cycle_lamp_2_off", 0x10200},
    {"objects/lamps/cycle_lamp_3_on", 0x10200},
    {"objects/lamps/cycle_lamp_3_off", 0x10200},
    {"objects/lamps/cycle_lamp_1_on", 0x10200},
    {"objects/lamps/cycle_lamp_1_off", 0x10200},
    {"pickups/skvader_egg_1", 0x10200},
    {"pickups/skvader_egg_2", 0x10200},
    {"ingameui/general/fruit_counter", 0x10200},
    {"ingameui/general/map_icon", 0x10200},
    {"ingameui/general/inventory_icon", 0x10200},
    {"ingameui/general/inventory_alert", 0x10200},
    {"ingameui/general/timer_icon", 0x10200},
    {"ingameui/general/sign_text_bg", 0x10200},
    {"ui/dialog_bkg", 0x10000},
    {"ui/dialog_nametag", 0},
    {"ui/dialog_bkg_choice", 0x10000},
    {"heightmaps/edge_50", 0x200},
};

// Positions matter: Load picks the thorns effect by index 2 and the ember's flight by index 35. A
// name inserted before either one shifts it.
const char* const kRenderFxNames[kRenderFxCount] = {
    "_general/bubble_pickup",        "_general/bubble_timeout",        "_general/thorns_bump_fruit",
    "_general/pickup_rune",          "_general/pickup_rune_top",       "_general/pickup_rune_pickup",
    "_general/pickup_rune_despawn",  "_general/pickup_deplete",        "_general/pickup_deplete_top",
    "_general/pickup_deplete_pickup", "_general/spinner_trigger",      "_general/gate_open",
    "_general/gate_close",           "_general/door_open",             "_general/door_open_2",
    "_general/door_fill_line",       "_general/door_close",            "_general/collectible_pickup",
    "_general/bumper_bump",          "_general/bumper_bump_snow",      "_general/bumper_bump_depleted",
    "_general/bumper_depleted",      "_general/checkpoint_trigger",    "_general/checkpoint_active",
    "_general/useable_glow",         "_general/spinner_charge_add",    "_general/spinner_charge_full",
    "_general/spinner_transform",    "_general/spinner_fruit_active",  "_general/spinner_mana_active",
    "_general/spinner_ember_active", "_general/item_glow",             "_general/item_pickup",
    "_general/switch_trail",         "letters_poof",                   "_general/ember_send",
    "_general/pickup_rune_send",
};

// Load takes the first entry and the last two by position, so a name appended after the water
// splashes would be mistaken for one of them.
const char* const kRenderFxLateNames[kRenderFxLateCount] = {
    "_general/ball_roll_over_trail",    "_general/ball_fruit_glow",            "_general/ball_fruit_trail",
    "_general/ball_spike_hit",          "_general/bubble_powerup",             "_general/bubble_special_spawn",
    "_general/skvader_activate",        "_general/skvader_nova",               "_general/grab_point_nearby_open",
    "_general/grab_point_nearby_idle",  "_general/grab_point_nearby_close",    "_general/grab_point_idle",
    "_general/grab_point_grab_trigger", "_general/grab_point_grab_attached",   "_general/grab_point_grab_detached",
    "_general/grab_point_grab_retracted", "_general/grab_point_attached_idle", "_general/grab_point_attached_idle_bg",
    "_general/grab_point_attached_ball_idle", "_general/ball_grapple_nearby",  "_general/ball_grapple_activate",
    "_general/water_splash",            "_general/water_splash_directional",
};

// Each name is appended to the touch, soft and hard prefixes, which gives three effects for each
// material. The order is that of the second index of m_aspImpactFx.
const char* const kImpactFxMaterialNames[kImpactFxMaterials] = {"grass", "dirt",  "foliage", "moss",  "sand",
                                                                 "snow",  "stone", "wood",    "sulfur"};

// Packs the vertex format into the low bits and the blend from bit 16 up, with the remaining flags
// above. The pixel constant flag follows from a nonzero size. The word is also part of the key the
// resource is found by, so changing any argument asks for another pair.
uint32_t PixelShaderPairFlags(int32_t constantBytes, DrawMode blend, VertexFormat format, bool textureFormat)
{
  return static_cast<uint32_t>(format) | (static_cast<uint32_t>(blend) << 16) |
         (textureFormat ? kShaderFlagTextureFormat : 0u) | (constantBytes != 0 ? kShaderFlagPixelConstants : 0u);
}

// The texture kind goes into bits 8 to 15, so kind 1 adds 0x100 and kind 2 adds 0x200. That is
// what keeps the two "skinning_vs" rows apart: the name is the same, but the differing words make
// them two resources with a draw mode each. The blend is fixed to alpha.
uint32_t VertexShaderPairFlags(int32_t constantBytes, VertexFormat format, int32_t textureKind)
{
  return static_cast<uint32_t>(format) | ((static_cast<uint32_t>(textureKind) & 0xFFu) << 8) |
         (static_cast<uint32_t>(DrawMode_Alpha) << 16) | (constantBytes != 0 ? kShaderFlagVertexConstants : 0u);
}

// For pairs that name both programs: the texture kind is fixed to 1 and the blend to alpha. Unlike
// the other two, the constant flags come from the caller and not from a size, because a pair that
// shares a buffer has size 0 and still reads constants. Bits outside the three allowed flags are
// masked away.
uint32_t ShaderPairFlags(VertexFormat format, uint32_t bits24to26)
{
  constexpr uint32_t kBits = kShaderFlagTextureFormat | kShaderFlagVertexConstants | kShaderFlagPixelConstants;
  return static_cast<uint32_t>(format) | (1u << 8) | (static_cast<uint32_t>(DrawMode_Alpha) << 16) | (bits24to26 & kBits);
}

// Splits the resource name at the semicolon: ";blur_v" has only a pixel program, "skinning_vs;"
// only a vertex program, and "skinning_vs;plus_stroke" has both. A name without a semicolon is
// taken as a vertex program.
bool CCustomDrawMode::Load()
{
  const size_t split = m_sName.find(';');
  const std::string vertex = split == std::string::npos ? m_sName : m_sName.substr(0, split);
  const std::string pixel = split == std::string::npos ? std::string() : m_sName.substr(split + 1);
  for (const std::string* name : {&vertex, &pixel})
  {
    // Only a side that is named adds its source file to the dependencies.
    if (!name->empty())
      m_Deps.Add(("data/shaders/" + *name + ".fx").c_str());
  }
  RenderLock lock;
  m_iDrawMode = RegisterCustomDrawMode(vertex.c_str(), pixel.c_str(), m_uLoadFlags);
  // A size set before this load is applied again, because registration yields a draw mode whose
  // record needs its buffer.
  if (m_iDrawMode != -1 && m_iConstantBufferSize != 0)
    SetConstantBufferSize(m_iConstantBufferSize);
  return m_iDrawMode != -1;
}

// The size is remembered even when there is no record yet, so that Load can apply it later. Zero
// or less removes the buffer. Only this pair's own record is touched, so a pair that shared the
// old buffer keeps holding it.
void CCustomDrawMode::SetConstantBufferSize(int32_t bytes)
{
  m_iConstantBufferSize = bytes;
  CustomDrawModeRecord* record = RecordOf(m_iDrawMode);
  if (!record)
    return;
  if (bytes <= 0)
  {
    record->m_spConstantBuffer.reset();
    return;
  }
  g_Renderer.CreateDynamicBuffer(record->m_spConstantBuffer, GpuBind_ConstantBuffer, GpuUsage_Default, 0, RoundUp16(bytes));
  record->m_spConstantBuffer->SetDebugName("Custom Uniforms");
}

// Lets both records own the same buffer, so one upload serves both pairs; the skinning modes rely
// on this. Both pairs must be registered already. The stage flags are copied along with the
// buffer: a pair loaded with 0 bytes may lack the vertex constant flag, and its draws would not
// know which stage reads the buffer.
void CCustomDrawMode::ShareConstantBuffer(const CCustomDrawMode& other)
{
  CustomDrawModeRecord* record = RecordOf(m_iDrawMode);
  const CustomDrawModeRecord* source = RecordOf(other.m_iDrawMode);
  if (!record || !source)
  {
    VASSERT(false);
    return;
  }
  constexpr uint32_t kStages = kShaderFlagVertexConstants | kShaderFlagPixelConstants;
  record->m_spConstantBuffer = source->m_spConstantBuffer;
  // The draws read the record's word; the resource keeps the word it is found by.
  record->m_uFlags = (record->m_uFlags & ~kStages) | (source->m_uFlags & kStages);
}

// The record keeps ownership; the pointer is null when the pair failed to register or has no
// buffer.
CGpuBuffer* CCustomDrawMode::GetConstantBuffer() const
{
  const CustomDrawModeRecord* record = RecordOf(m_iDrawMode);
  return record ? record->m_spConstantBuffer.get() : nullptr;
}

// Copies bytes into part of the buffer and returns whether the upload was made; a missing buffer,
// a missing context or a size of 0 gives false. The limit is the rounded size: a pair that asked
// for 24 bytes has a 32-byte buffer, so the 32 bytes of the wavey constants go through.
bool CCustomDrawMode::WriteConstants(uint32_t offset, const void* data, uint32_t size) const
{
  // Drawing holds the lock already; other callers get it here.
  RenderLock lock;
  CGpuBuffer* buffer = GetConstantBuffer();
  if (!buffer || !g_Renderer.m_spContext || size == 0 || offset + size > buffer->GetDesc().m_uByteWidth)
    return false;
  // For a buffer the box counts bytes from left to right, and only that range is replaced.
  // SetBlurWeights needs this, as it fills one buffer with two writes.
  CGpuBox box;
  box.m_uLeft = offset;
  box.m_uRight = offset + size;
  box.m_uBottom = 1;
  g_Renderer.m_spContext->UpdateSubresource(buffer, 0, &box, data, size, 0);
  ++g_Renderer.m_Stats.m_iConstantUploads;
  return true;
}

// Finds a pair by name and flags together, or creates and registers it. Repeated requests share
// one object, and with it one constant buffer, so constants written through one holder are seen by
// the others. The cast rests on kKindShader entries being CCustomDrawMode objects.
std::shared_ptr<CCustomDrawMode> GetShaderResource(CResourceHandler& handler, const char* name, uint32_t flags)
{
  std::shared_ptr<CResourceBase> found = handler.Find(kKindShader, name, flags, true);
  if (found)
    return std::static_pointer_cast<CCustomDrawMode>(found);
  std::shared_ptr<CCustomDrawMode> pair = std::make_shared<CCustomDrawMode>();
  handler.RegisterResource(pair.get(), kKindShader, name, flags, true);
  return pair;
}

// The leading semicolon leaves the vertex side empty, which is how CCustomDrawMode::Load knows
// that the name belongs to a pixel program.
std::shared_ptr<CCustomDrawMode> LoadPixelShaderPair(CResourceHandler& handler, const char* pixelName, int32_t constantBytes,
                                                     DrawMode blend, VertexFormat format, bool textureFormat)
{
  return LoadPair(handler, std::string(";") + pixelName, PixelShaderPairFlags(constantBytes, blend, format, textureFormat),
                  constantBytes, kPixelPairFatalLine);
}

// The trailing semicolon leaves the pixel side empty. It is also part of the resource's name, so a
// lookup has to include it.
std::shared_ptr<CCustomDrawMode> LoadVertexShaderPair(CResourceHandler& handler, const char* vertexName,
                                                      int32_t constantBytes, VertexFormat format, int32_t textureKind)
{
  return LoadPair(handler, std::string(vertexName) + ";", VertexShaderPairFlags(constantBytes, format, textureKind),
                  constantBytes, kVertexPairFatalLine);
}

// Here constantBytes only sizes the buffer. Which stage reads it has to be said in bits24to26.
std::shared_ptr<CCustomDrawMode> LoadShaderPair(CResourceHandler& handler, const char* vertexName, const char* pixelName,
                                                int32_t constantBytes, VertexFormat format, uint32_t bits24to26)
{
  return LoadPair(handler, std::string(vertexName) + ";" + pixelName, ShaderPairFlags(format, bits24to26), constantBytes,
                  kFullPairFatalLine);
}

// Encodes a step for the offset (j, i) from the map's centre, one byte for each axis. The factor
// 7.9375 is 127 / 16, so a component of 16 becomes 254, 0 becomes 127 and -16 becomes 0.
std::pair<uint8_t, uint8_t> BallPhysDistPixel(int j, int i)
{
  // Offsets outside the circle get the neutral pair, no step. The first row and column lie at -16,
  // and 256 is above 255, so they are neutral throughout.
  if (i * i + j * j > 255)
    return {127, 127};
  const float a = AngleOfVector(static_cast<float>(j), static_cast<float>(i));
  const float x = std::round((16.0f * std::sin(a) - static_cast<float>(j)) * 7.9375f) + 127.0f;
  const float y = std::round((-16.0f * std::cos(a) - static_cast<float>(i)) * 7.9375f) + 127.0f;
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
}

// A slot stands for the same control in each table, so the tables must stay in step. Slot 2 is the
// upper face button: y in kPad, the triangle in kOtherPad and x in kHandheld, which is why x and y
// change places there. An unknown family falls back to the keyboard, and a slot out of range gives
// an empty name.
const char* ControllerGlyphName(int32_t family, int slot)
{
  static const char* const kPad[kGlyphSlots] = {
      "ingameui/xbox/xbox_a",  "ingameui/xbox/xbox_b",  "ingameui/xbox/xbox_y",     "ingameui/xbox/xbox_x",
      "ingameui/xbox/xbox_lt", "ingameui/xbox/xbox_rt", "ingameui/general/stick_l", "ingameui/general/stick_r"};
  static const char* const kOtherPad[kGlyphSlots] = {
      "ingameui/ps4/ps4_x",  "ingameui/ps4/ps4_o",  "ingameui/ps4/ps4_tri",     "ingameui/ps4/ps4_square",
      "ingameui/ps4/ps4_l2", "ingameui/ps4/ps4_r2", "ingameui/general/stick_l", "ingameui/general/stick_r"};
  static const char* const kHandheld[kGlyphSlots] = {
      "ingameui/switch/switch_a",  "ingameui/switch/switch_b",  "ingameui/switch/switch_x",
      "ingameui/switch/switch_y",  "ingameui/switch/switch_zl", "ingameui/switch/switch_zr",
      "ingameui/general/stick_l",  "ingameui/general/stick_r"};
  static const char* const kKeys[kGlyphSlots] = {
      "ingameui/pc/pc_enter",   "ingameui/pc/pc_esc",     "ingameui/pc/pc_tab", "ingameui/pc/pc_space",
      "ingameui/pc/pc_shift_l", "ingameui/pc/pc_shift_r", "ingameui/pc/pc_l",   "ingameui/pc/pc_r"};
  if (slot < 0 || slot >= kGlyphSlots)
    return "";
  switch (family)
  {
  case 15:
    return kPad[slot];
  case 16:
    return kOtherPad[slot];
  case 18:
    return kHandheld[slot];
  default:
    return kKeys[slot];
  }
}

// The order of the steps matters. Draw mode numbers are copied into the skinning and bloom tables,
// so the pairs have to be loaded before those tables are filled. The raw effect pointers are taken
// only after the effects have been loaded. A null composite skips only the composite's own setup.
void CKestrune_RenderResources::Load(CResourceHandler& handler, CRenderTargetPool* pool, CScreenComposite* composite,
                                     int32_t glyphFamily)
{
  // A cache build on several threads compiles every pair's programs side by
  // side first; the loads below then take them.
  std::vector<std::pair<std::string, bool>> files;
  for (const CShaderPairRow& r : kShaderPairRows)
  {
    // The side a row doesn't use is left out. The flag says whether the file is a vertex program.
    // A file can be listed more than once: "skinning_vs" comes from three rows.
    if (r.m_eLoader != CShaderPairRow::kVertex && r.m_pPixelName[0])
      files.emplace_back(std::string("data/shaders/") + r.m_pPixelName, false);
    if (r.m_eLoader != CShaderPairRow::kPixel && r.m_pVertexName[0])
      files.emplace_back(std::string("data/shaders/") + r.m_pVertexName, true);
  }
  CompileShaderFilesAhead(files);
  for (int row = 0; row < kShaderPairCount; ++row)
  {
    const CShaderPairRow& r = kShaderPairRows[row];
    std::shared_ptr<CCustomDrawMode>& pair = m_aspShaders[row];
    switch (r.m_eLoader)
    {
    case CShaderPairRow::kPixel:
      // m_iBlendOrKind is a blend for pixel rows and a texture kind for vertex rows; full rows
      // don't read it. For pixel rows any nonzero m_uBits means the texture format flag.
      pair = LoadPixelShaderPair(handler, r.m_pPixelName, r.m_iConstantBytes, static_cast<DrawMode>(r.m_iBlendOrKind),
                                 r.m_eFormat, r.m_uBits != 0);
      break;
    case CShaderPairRow::kVertex:
      pair = LoadVertexShaderPair(handler, r.m_pVertexName, r.m_iConstantBytes, r.m_eFormat, r.m_iBlendOrKind);
      break;
    case CShaderPairRow::kFull:
      pair = LoadShaderPair(handler, r.m_pVertexName, r.m_pPixelName, r.m_iConstantBytes, r.m_eFormat, r.m_uBits);
      break;
    }
    // This must follow the load of the current pair, whose record receives the buffer, and works
    // only if the named row has been loaded by an earlier pass of the loop.
    if (r.m_iSharesWith >= 0 && m_aspShaders[r.m_iSharesWith])
    {
      RenderLock lock;
      pair->ShareConstantBuffer(*m_aspShaders[r.m_iSharesWith]);
    }
  }
  // Skinned layers draw through the engine's skinning modes: these three.
  CAnimSkinShaders& skin = AnimSkinShaders();
  skin.m_aiModes[SkinMode_Colour] = DrawModeOf(kShaderSkinning);
  skin.m_aiModes[SkinMode_TwoChannel] = DrawModeOf(kShaderSkinningTwoChannel);
  skin.m_aiModes[SkinMode_Stroke] = DrawModeOf(kShaderSkinningStroke);
  // The frame's bloom draws through these five and blurs with our weights.
  CBloomShaders& bloom = BloomShaders();
  // Listed in the order of the bloom's own pair indices, since the loop below copies them position
  // by position.
  const EShaderPair kBloomRows[BloomPair_Count] = {kShaderBloomExtract, kShaderBloomExtract4, kShaderBloomBlur,
                                                   kShaderBloomCombine, kShaderBloomCombineAndColorGrade};
  for (int i = 0; i < BloomPair_Count; ++i)
    bloom.m_aiModes[i] = DrawModeOf(kBloomRows[i]);
  // Bloom always blurs with the premultiplied pair, hence the false. The callback captures this
  // object, so it must not outlive it; m_pOwner lets the destructor recognise its own entry.
  bloom.m_fnSetBlurWeights = [this](int width, int height, float sigma, bool horizontal)
  { return SetBlurWeights(width, height, sigma, horizontal, false); };
  bloom.m_pOwner = this;

  if (composite)
    composite->Init(pool, GetImageResource(handler, "colorgrading/basic", 0x2000000));

  // Each picture and effect below is a resource of its own, written to its
  // own cache file: a cache build on several threads loads them side by side.
  CWorkerPool* const buildPool = GetBuildPool();
  // Without a pool the loads run here, in index order. With one they may run in any order on
  // several threads, so each callback must write only the slot of its own index, as both below do.
  // The code after each call relies on its loads being finished.
  const auto forEach = [buildPool](int count, const std::function<void(int)>& load) {
    if (buildPool)
      buildPool->ParallelFor(count, load);
    else
      for (int i = 0; i < count; ++i)
        load(i);
  };
  // Quiet: a tree without some of the pictures draws them as absent and
  // says nothing, as the art kinds do.
  forEach(kRenderImageCount, [this, &handler](int i) {
    const CRenderImageRow& row = kRenderImageRows[i];
    m_aspImages[i] = GetImageResource(handler, row.m_pName, row.m_uLoadFlags | kImageLoadQuiet);
  });
  m_uDialogColour = kDialogColour;

  constexpr int kImpactFxCount = 3 * kImpactFxMaterials;
  // One index range covers three lists: the general effects, the impacts and the late effects. One
  // call can then spread them all over the pool.
  forEach(kRenderFxCount + kImpactFxCount + kRenderFxLateCount, [this](int i) {
    static const char* const kImpactKinds[3] = {"_general/impact_touch_", "_general/impact_soft_",
                                                "_general/impact_hard_"};
    if (i < kRenderFxCount)
      m_aspFx[i] = GetFxSystemResource(kRenderFxNames[i]);
    else if (i < kRenderFxCount + kImpactFxCount)
    {
      // The impacts run through the three kinds for each material. The offset 14 gives kind 14 % 3
      // = 2 and material 14 / 3 = 4, which is "_general/impact_hard_sand".
      const int kind = (i - kRenderFxCount) % 3, material = (i - kRenderFxCount) / 3;
      m_aspImpactFx[kind][material] =
        GetFxSystemResource((std::string(kImpactKinds[kind]) + kImpactFxMaterialNames[material]).c_str());
    }
    else
    {
      const int late = i - kRenderFxCount - kImpactFxCount;
      m_aspLateFx[late] = GetFxSystemResource(kRenderFxLateNames[late]);
    }
  });
  // These are plain pointers for the users of the effects; the shared pointers in m_aspImpactFx
  // keep the objects alive.
  CFxSystem** const impacts[3] = {m_apImpactTouchFx, m_apImpactSoftFx, m_apImpactHardFx};
  for (int material = 0; material < kImpactFxMaterials; ++material)
    for (int kind = 0; kind < 3; ++kind)
      impacts[kind][material] = m_aspImpactFx[kind][material].get();
  // The fixed indices here and below follow the order of the name lists above.
  m_pThornsBumpFruitFx = m_aspFx[2].get();
  // An ember's flight to the object that receives it.
  g_GameServices.m_pEmberFx = m_aspFx[35].get();
  m_pBallRollOverTrailFx = m_aspLateFx[0].get();
  m_pWaterSplashFx = m_aspLateFx[kRenderFxLateCount - 2].get();
  m_pWaterSplashDirectionalFx = m_aspLateFx[kRenderFxLateCount - 1].get();

  // The map has no picture to be made from, so the formula's hash stands in its dependencies and
  // decides whether the processed copy is still current.
  CResourceDeps deps;
  deps.m_uHash = kBallPhysDistHash;
  m_spBallPhysDist = GetImageResource(handler, "ball_phys_dist", kBallPhysDistLoadFlags, &deps);
  CImageD3D& map = *m_spBallPhysDist;
  // An image already created at this point came from the processed copy and is used as it is.
  // Otherwise the map is computed, prepared and saved, so that a later run can load it.
  if (!map.IsCreated())
  {
    map.Create(kBallPhysDistSize, kBallPhysDistSize, ImageFormat_GreyAlpha8, kBallPhysDistLoadFlags & ImageFlag_StateMask);
    if (map.HasPixels())
    {
      uint8_t* pixels = map.m_Pixels.Data();
      for (int row = 0; row < kBallPhysDistSize; ++row)
      {
        for (int column = 0; column < kBallPhysDistSize; ++column)
        {
          // Subtracting 16 turns the pixel's place into an offset from the centre: column 0 is -16
          // and column 16 is 0.
          const std::pair<uint8_t, uint8_t> bytes = BallPhysDistPixel(column - 16, row - 16);
          // Two bytes a pixel, and rows are as long as the texture, which may be wider than the
          // map.
          uint8_t* pixel = pixels + 2 * (row * map.m_iTextureWidth + column);
          pixel[0] = bytes.first;
          pixel[1] = bytes.second;
        }
      }
      // The same flags word prepares the pixels and forms the cache path, so the file is stored
      // under the flags it was made with.
      const uint32_t working = kBallPhysDistLoadFlags | ImageFlag_LoadQuiet | ImageLoad_NoUpload;
      // The two bytes are steps, not grey and alpha: marked premultiplied
      // while prepared, no grey bleeds into the pixels whose second byte is 0
      // and the smaller levels are plain averages.
      map.m_uFlags |= ImageFlag_Premultiplied;
      PrepareForUpload(map, working);
      map.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_Premultiplied);
      // The pixels have changed in memory only; the mark makes the next use upload them.
      map.MarkDirty();
      char cache[256];
      MakeSimCachePath(cache, "data/ball_phys_dist", working);
      std::string folder = cache;
      // Cuts off the file name, as the folder has to exist before the file can be written.
      folder.resize(folder.find_last_of('/'));
      FileCreateDirectories(folder.c_str());
      // The fingerprint is written only after the pixels were saved, so it never vouches for a
      // copy whose write failed. A failed save is just logged, and the map in memory serves this
      // run.
      if (WriteSim(map, cache))
      {
        if (CResourceBase* resource = dynamic_cast<CResourceBase*>(&map))
          resource->m_Deps.WriteFingerprint(cache);
      }
      else
      {
        LogPrintF("Failed to save '%s'", 1, cache);
      }
    }
  }

  // A family of -1 is replaced by 1, which has no table of its own and so selects the keyboard
  // glyphs. The replaced value is also what m_iGlyphFamily then holds.
  SetControllerGlyphs(handler, glyphFamily == -1 ? 1 : glyphFamily);
}

// The owner is compared first, so that the bloom's table is left alone if another object has taken
// it over since Load.
CKestrune_RenderResources::~CKestrune_RenderResources()
{
  // The bloom must not blur through resources that are gone.
  if (BloomShaders().m_pOwner == this)
    BloomShaders().Clear();
}

// Can be called again when the input device changes. The prompt table holds plain pointers to the
// images in m_aspGlyphs, so it has to be rebuilt whenever those are replaced.
void CKestrune_RenderResources::SetControllerGlyphs(CResourceHandler& handler, int32_t family)
{
  for (int slot = 0; slot < kGlyphSlots; ++slot)
    m_aspGlyphs[slot] = GetImageResource(handler, ControllerGlyphName(family, slot), kGlyphLoadFlags | kImageLoadQuiet);
  // The application's glyph table for the on-screen prompts.
  std::vector<std::pair<int32_t, CImageD3D*>>& table = GetButtonPrompts().m_lGlyphs;
  table.clear();
  // The two arrays are read side by side: number 3 shows slot 2, and the numbers 4, 12 and 13 all
  // show slot 3. The loop's count must match their length.
  const int32_t kSlots[] = {0, 1, 2, 3, 3, 3};
  const int32_t kNumbers[] = {0, 1, 3, 4, 12, 13};
  for (int i = 0; i < 6; ++i)
    table.emplace_back(kNumbers[i], m_aspGlyphs[kSlots[i]].get());
  m_iGlyphFamily = family;
}

// Gives -1 both for a pair that was not loaded and for one whose registration failed, so one test
// covers both.
int32_t CKestrune_RenderResources::DrawModeOf(EShaderPair pair) const
{
  const std::shared_ptr<CCustomDrawMode>& resource = m_aspShaders[pair];
  return resource ? resource->m_iDrawMode : -1;
}

// Spreads the low 24 bits of the id over red, green and blue, so an object drawn with it carries
// its id as a colour: 0x0102FF becomes 1/255, 2/255 and 1. Ids that differ only above bit 23 get
// the same colour. The id is stored even when the pair is not loaded.
void CKestrune_RenderResources::SetFlatColorFromId(int32_t id)
{
  m_iFlatColorId = id;
  const std::shared_ptr<CCustomDrawMode>& pair = m_aspShaders[kShaderEditSelection];
  if (!pair)
    return;
  const float colour[4] = {static_cast<float>((id >> 16) & 0xFF) / 255.0f, static_cast<float>((id >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(id & 0xFF) / 255.0f, 1.0f};
  pair->WriteConstants(0, colour, sizeof(colour));
}

// Fills the blur's constants for one direction and returns the mode to draw with, or -1 without
// the pair. Both directions use the same buffer, so this has to run again before each pass. The
// kernel has 15 weights: the centre and seven pairs, each pair mirrored around it. Sigma must be
// above 0, as it is divided by.
int32_t CKestrune_RenderResources::SetBlurWeights(int width, int height, float sigma, bool horizontal,
                                                  bool nonPremultiplied) const
{
  float weights[15];
  // This factor scales all the weights alike, so the division by the sum further down cancels it.
  const float c = 1.0f / std::sqrt(2.0f * 3.14159265f * sigma);
  weights[0] = c;
  float offsets[7][4];
  // Only the axis of the pass gets a step, one texel in texture coordinates. A size of 0 gives no
  // step in place of a division by zero, and the samples then all fall on the centre.
  const float dx = horizontal && width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
  const float dy = !horizontal && height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  float sum = c;
  for (int n = 0; n < 7; ++n)
  {
    const float step = static_cast<float>(n + 1);
    const float g = c * std::exp(-(step * step) / (2.0f * sigma * sigma));
    weights[2 * n + 1] = weights[2 * n + 2] = g;
    sum += 2.0f * g;
    // The distances are 1.5, 3.5, 5.5 and so on up to 13.5 texels. Lying halfway between texels, a
    // sample takes in two neighbours at once under linear filtering. At a width of 256 the first
    // horizontal offset is 1.5 / 256.
    const float texels = 2.0f * static_cast<float>(n) + 1.5f;
    offsets[n][0] = dx * texels;
    offsets[n][1] = dy * texels;
    offsets[n][2] = -dx * texels;
    offsets[n][3] = -dy * texels;
  }
  // After this the weights add up to 1, so the blur neither brightens nor darkens the picture.
  for (float& weight : weights)
    weight /= sum;
  const std::shared_ptr<CCustomDrawMode>& pair = m_aspShaders[nonPremultiplied ? kShaderBlurNonPremul : kShaderBloomBlur];
  if (!pair)
    return -1;
  pair->WriteConstants(0, weights, sizeof(weights));
  pair->WriteConstants(72, offsets, sizeof(offsets));
  return pair->m_iDrawMode;
}

// Writes the same bytes of the same two pairs as SetupWaveyShader, so the call made last before a
// draw decides what it sees. Note the order in the buffer: p3 goes before p2. The returned mode is
// that of kShaderWavey; the grey alpha variant is written too, but its mode has to be asked for
// separately.
int32_t CKestrune_RenderResources::SetWaveyConstants(const CVector2& p1, const CVector2& p2, const CVector2& p3) const
{
  // The clock counts ticks with 32 fractional bits. It wraps after 7200 ticks, 120 seconds at 60
  // ticks a second, so the time stays small enough for a float to keep its fine steps: 7290 ticks
  // become 90, which is 1.5 seconds.
  constexpr int64_t kPeriod = int64_t(7200) << 32;
  int64_t clock = GetGameState().m_iGameClock % kPeriod;
  // The remainder keeps the sign of a negative clock, so the period is added: -60 ticks become
  // 7140, or 119 seconds.
  if (clock < 0)
    clock += kPeriod;
  // The upper half holds whole ticks and the lower half the fraction, divided by 2 to the power of
  // 32. The sum is made in double and narrowed only at the end.
  const double seconds = static_cast<double>(clock >> 32) / 60.0 +
                         static_cast<double>(clock & 0xFFFFFFFF) / (60.0 * 4294967296.0);
  float data[8] = {static_cast<float>(seconds), p1.x, p1.y, p3.x, p3.y, p2.x, p2.y, 0.0f};
  const int32_t three = 3;
  memcpy(&data[7], &three, sizeof(three));
  for (EShaderPair wave : {kShaderWavey, kShaderWaveyGrayAlpha})
  {
    if (const std::shared_ptr<CCustomDrawMode>& pair = m_aspShaders[wave])
      pair->WriteConstants(0, data, sizeof(data));
  }
  return DrawModeOf(kShaderWavey);
}

// The single instance is created by the first call and lives until the program ends. Its resources
// arrive only with Load.
CKestrune_RenderResources& GetRenderResources()
{
  static CKestrune_RenderResources s_Resources;
  return s_Resources;
}

// Binds two images for the vertex stage: views at slots 3 and 4, samplers at 0 and 1. A null image
// leaves null entries, which unbinds whatever its slots held from an earlier draw.
void BindVertexTextures(CImageD3D* a, CImageD3D* b)
{
  CGpuShaderResourceView* views[2] = {};
  CGpuSamplerState* samplers[2] = {};
  CImageD3D* const images[2] = {a, b};
  for (int i = 0; i < 2; ++i)
  {
    CImageD3D* image = images[i];
    if (!image)
      continue;
    if (image->m_uFlags & ImageFlag_Dirty)
      image->Upload();
    // Read after the upload, so that the view belongs to the current texture.
    views[i] = image->m_spShaderView.get();
    // A transparent border wins over wrapping when both flags are set. Trilinear filtering uses
    // the second group of three samplers, so a wrapping image goes from 2 to 5.
    int sampler = (image->m_uFlags & ImageFlag_TransparentBorder) ? 1 : (image->m_uFlags & ImageFlag_Wrap) ? 2 : 0;
    if (g_Renderer.m_bTrilinearFiltering)
      sampler += 3;
    samplers[i] = g_Renderer.m_aspSamplers[sampler].get();
  }
  RenderLock lock;
  if (!g_Renderer.m_spContext)
    return;
  g_Renderer.m_spContext->VSSetShaderResources(3, 2, views);
  g_Renderer.m_spContext->VSSetSamplers(0, 2, samplers);
}

// Makes the image the current render target while the world and view transforms stay in force:
// both stacks are pushed so that the matching pop can restore them, but nothing new is loaded.
void PushRenderTargetKeepTransforms(CImageD3D* image)
{
  CRendererD3D& renderer = g_Renderer;
  // Once one push has been refused, the pushes nested inside it are refused as well, even if there
  // would be room. Pops arrive in reverse order, so the counter can absorb exactly those that
  // belong to refused pushes.
  if (!image || renderer.m_iRenderTargetCount >= kRenderTargetStackSize || renderer.m_iRefusedTargets > 0)
  {
    // As the engine's push: refused, and its pop absorbed.
    VASSERT(false);
    ++renderer.m_iRefusedTargets;
    return;
  }
  if (image->m_uFlags & ImageFlag_Dirty)
    image->Upload();
  renderer.m_apRenderTargets[renderer.m_iRenderTargetCount++] = image;
  renderer.m_WorldStack.Push();
  renderer.m_ViewStack.Push();
}


// The named counterpart of SetWaveyConstants, with the same clock, wrapped to 120 seconds, and the
// same two pairs as targets. The values go through CWaveyConstants, whose layout has to match what
// the shaders read. The result is -1 when the wavey pair is not loaded.
int32_t CKestrune_RenderResources::SetupWaveyShader(const CVector2& lean, const CVector2& strength,
                                                    const CVector2& mapOffset) const
{
  constexpr int64_t kPeriod = int64_t(7200) << 32;
  int64_t clock = GetGameState().m_iGameClock % kPeriod;
  if (clock < 0)
    clock += kPeriod;
  CWaveyConstants constants;
  constants.m_fTime = static_cast<float>(static_cast<double>(clock >> 32) / 60.0 +
                                         static_cast<double>(clock & 0xFFFFFFFF) / (60.0 * 4294967296.0));
  constants.m_fLeanX = lean.x;
  constants.m_fLeanY = lean.y;
  constants.m_fMapX = mapOffset.x;
  constants.m_fMapY = mapOffset.y;
  constants.m_fStrengthX = strength.x;
  constants.m_fStrengthY = strength.y;
  constants.m_fWaveCount = 3.0f;
  // Both variants get the values, so the caller may draw with either one after a single call.
  for (EShaderPair wave : {kShaderWavey, kShaderWaveyGrayAlpha})
  {
    if (const std::shared_ptr<CCustomDrawMode>& pair = m_aspShaders[wave])
      pair->WriteConstants(0, &constants, sizeof(constants));
  }
  return DrawModeOf(kShaderWavey);
}
