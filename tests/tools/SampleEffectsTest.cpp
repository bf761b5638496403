// The sample effects tool, run into a fresh tree: every effect name the game
// asks for (in its sources, its effect tables and the sample levels) gets an
// fx.json that an effect loader reads as meant: only the keys the effect
// file format lists for each type, each in its written form (integer
// milliseconds, integer booleans, "#aarrggbb" colours, curves and modes by
// name), and every picture it draws exists, soft-edged and not one colour.
// The JSON is read by a small reader of this test's own, so a fault shared
// with the game's parser cannot hide here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "Kestrune_Bo.h"
#include "Kestrune_Config.h"
#include "Kestrune_RenderResources.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"

namespace
{
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A small JSON reader.

struct CJsonMember;

// One type serves every JSON kind, and the members that do not belong to m_eKind keep their
// defaults. A string therefore has m_dNumber 0.0, and a number has an empty m_sText and no items,
// so checks can read a member before they have tested the kind.
struct CJson
{
  enum EKind
  {
    Null,
    Bool,
    Number,
    String,
    Array,
    Object
  };
  // The reader leaves this untouched for the word null, so a null value looks the same as a value
  // that was never filled.
  EKind m_eKind = Null;
  // This records how the number was spelt, not its size: 1e3 equals 1000 but stays false here. It
  // is also false for every kind other than Number.
  bool m_bInteger = false; // a number written without fraction or exponent
  double m_dNumber = 0.0;
  std::string m_sText;
  std::vector<CJson> m_lItems;
  // Not pairs: a pair of a type not yet complete does not compile with clang.
  std::vector<CJsonMember> m_lMembers;

  // The result points into m_lMembers, so it lasts only until that vector or its owner changes.
  // Anything but an object has no members and gives nullptr, which lets callers look up a key
  // before testing the kind.
  const CJson* Find(const std::string& key) const;
};

// The member names follow std::pair, and as a plain aggregate the struct can be unpacked with
// structured bindings in the loops below. The vector keeps the members in the order of the text.
struct CJsonMember
{
  std::string first;
  CJson second;
};

// The body has to stand after CJsonMember, because it walks a vector of that type and needs it
// complete.
const CJson* CJson::Find(const std::string& key) const
{
  for (const CJsonMember& member : m_lMembers)
  {
    if (member.first == key)
      return &member.second;
  }
  return nullptr;
}

// A recursive descent reader with one cursor, m_uAt. Value calls itself for nested arrays and
// objects, and each helper leaves the cursor just past what it consumed. Nothing resets the
// cursor, the depth or the error, so one reader serves one Read.
class CJsonReader
{
public:
  explicit CJsonReader(const std::string& text) : m_sText(text) {}

  // False with the error set when the text is not one JSON value.
  bool Read(CJson& out)
  {
    if (!Value(out))
      return false;
    Space();
    // Value stops at the end of the first value, so leftovers show up only here. The text 01 is an
    // example: the number rule takes the 0, and the 1 that remains fails.
    if (m_uAt != m_sText.size())
      return Fail("text after the value");
    return true;
  }
  std::string m_sError;

private:
  // Returning false lets a caller report and leave in a single statement. Only the first message
  // is kept, with the byte offset the cursor had at that moment.
  bool Fail(const std::string& what)
  {
    if (m_sError.empty())
      m_sError = what + " at byte " + std::to_string(m_uAt);
    return false;
  }
  void Space()
  {
    // The cast matters because std::isspace is undefined for a negative char, which UTF-8 bytes
    // can be where char is signed.
    while (m_uAt < m_sText.size() && std::isspace(static_cast<unsigned char>(m_sText[m_uAt])))
      ++m_uAt;
  }
  bool Literal(const char* word)
  {
    const std::string w = word;
    // A text that ends inside the word compares unequal, so no separate length test is needed.
    // Letters that follow the word, as in trues, are left for the caller, which finds no comma,
    // bracket or end there.
    if (m_sText.compare(m_uAt, w.size(), w) != 0)
      return Fail("unknown word");
    m_uAt += w.size();
    return true;
  }
  // The cursor must be on the opening quote; the callers have checked that. On success it ends up
  // past the closing quote.
  bool Text(std::string& out)
  {
    ++m_uAt; // the opening quote
    while (m_uAt < m_sText.size() && m_sText[m_uAt] != '"')
    {
      char c = m_sText[m_uAt++];
      if (c == '\\')
      {
        // A backslash as the last byte has nothing after it to read, so this test has to come
        // before the next access.
        if (m_uAt >= m_sText.size())
          return Fail("cut escape");
        const char e = m_sText[m_uAt++];
        // Apart from n and t the escaped character stands for itself, which covers the quote, the
        // backslash and the slash. An escaped quote is consumed here and so never reaches the loop
        // condition that ends the string.
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        if (e == 'u')
          return Fail("\\u escape"); // the sample files need none
      }
      else if (static_cast<unsigned char>(c) < 0x20)
        return Fail("control character in a string");
      out += c;
    }
    if (m_uAt >= m_sText.size())
      return Fail("unterminated string");
    ++m_uAt;
    return true;
  }
  bool Value(CJson& out)
  {
    // Counts the values that are open at once, a scalar inside a container included: 64 levels
    // pass and the 65th fails, which bounds the recursion. The early failure returns skip the
    // matching decrement, which does no harm because a failure ends the whole read.
    if (++m_iDepth > 64)
      return Fail("too deep");
    Space();
    if (m_uAt >= m_sText.size())
      return Fail("missing value");
    const char c = m_sText[m_uAt];
    bool ok = true;
    if (c == '{')
    {
      out.m_eKind = CJson::Object;
      ++m_uAt;
      Space();
      // The empty object is handled apart, since the loop below demands a key on every pass, also
      // after a comma. That is why a trailing comma before the closing brace is refused.
      if (m_uAt < m_sText.size() && m_sText[m_uAt] == '}')
        ++m_uAt;
      else
      {
        while (ok)
        {
          Space();
          std::string key;
          CJson value;
          if (m_uAt >= m_sText.size() || m_sText[m_uAt] != '"')
            return Fail("expected a key");
          if (!Text(key))
            return false;
          Space();
          // The cursor moves past the character even when it is not a colon, so the offset in that
          // message is one beyond the offending byte.
          if (m_uAt >= m_sText.size() || m_sText[m_uAt++] != ':')
            return Fail("expected ':'");
          if (!Value(value))
            return false;
          // Find returns the first match only, so a second member of the same name would go
          // unnoticed by every later check. The message points behind the second value, as that
          // has been read by now.
          if (out.Find(key))
            return Fail("key \"" + key + "\" twice");
          out.m_lMembers.push_back(CJsonMember{key, std::move(value)});
          Space();
          if (m_uAt < m_sText.size() && m_sText[m_uAt] == ',')
            ++m_uAt;
          else if (m_uAt < m_sText.size() && m_sText[m_uAt] == '}')
          {
            ++m_uAt;
            break;
          }
          else
            return Fail("expected ',' or '}'");
        }
      }
    }
    else if (c == '[')
    {
      out.m_eKind = CJson::Array;
      ++m_uAt;
      Space();
      if (m_uAt < m_sText.size() && m_sText[m_uAt] == ']')
        ++m_uAt;
      else
      {
        while (true)
        {
          CJson item;
          // After a comma another item is required: in [1,] this call meets the closing bracket,
          // no branch takes it, and the number rule reports a bad value.
          if (!Value(item))
            return false;
          out.m_lItems.push_back(std::move(item));
          Space();
          if (m_uAt < m_sText.size() && m_sText[m_uAt] == ',')
            ++m_uAt;
          else if (m_uAt < m_sText.size() && m_sText[m_uAt] == ']')
          {
            ++m_uAt;
            break;
          }
          else
            return Fail("expected ',' or ']'");
        }
      }
    }
    else if (c == '"')
    {
      out.m_eKind = CJson::String;
      ok = Text(out.m_sText);
    }
    else if (c == 't' || c == 'f')
    {
      out.m_eKind = CJson::Bool;
      // The truth value is kept as 1.0 or 0.0, but the kind stays Bool, so a form that asks for
      // the integer 0 or 1 still refuses the word true.
      out.m_dNumber = c == 't';
      ok = Literal(c == 't' ? "true" : "false");
    }
    else if (c == 'n')
      ok = Literal("null");
    else
    {
      // The anchor ties the match to the cursor. The first group allows a lone 0 or digits without
      // a leading zero, the second is the fraction and the third the exponent; the last two decide
      // m_bInteger.
      static const std::regex kNumber(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
      std::smatch match;
      // Copying at most 64 bytes keeps the cost of a number independent of the length of the text.
      // A longer literal would leave its tail behind for the caller to refuse.
      const std::string rest = m_sText.substr(m_uAt, 64);
      if (!std::regex_search(rest, match, kNumber))
        return Fail("bad value");
      out.m_eKind = CJson::Number;
      // With 1000 neither optional group matches and the number counts as an integer. With 1000.0
      // the fraction matches and with 1e3 the exponent does, so both are refused where whole
      // milliseconds are asked for.
      out.m_bInteger = !match[2].matched && !match[3].matched;
      out.m_dNumber = std::strtod(match.str().c_str(), nullptr);
      m_uAt += match.length();
    }
    --m_iDepth;
    return ok;
  }

  // The reader owns a copy, so it may be built from a temporary string, as the picture test does.
  const std::string m_sText;
  size_t m_uAt = 0;
  int m_iDepth = 0;
};

// ---------------------------------------------------------------------------
// The effect file format's key tables.

enum EForm
{
  Form_Duration, // integer milliseconds
  Form_Number,
  Form_Integer, // whole cells or frames, at least 1
  Form_Bool,    // the integer 0 or 1
  Form_Angle,   // integer micro-radians below 6283185
  Form_Colour,  // "#" and eight lower-case hex digits
  Form_Curve,
  Form_Point, // "x,y"
  Form_Rect,  // "left,top,width,height"
  Form_Image, // a picture name under data/
  Form_EmitType,
  Form_Direction,
  Form_DrawMode,
  Form_Crossfade,
};

using CKeyTable = std::map<std::string, EForm>;

// Keys valid for every emitter shape. Both count keys, emit_rate and emit_particles, are listed,
// and CheckEffect removes the one that does not fit the emitter at hand. The full table also
// serves as the list of keys the samples have to cover.
const CKeyTable kEmitterKeys = {
    {"emit_pre-roll", Form_Duration},
    {"emit_type", Form_EmitType},
    {"emit_rate", Form_Number},
    {"emit_particles", Form_Number},
    {"emit_duration", Form_Duration},
    {"emit_time_scatter", Form_Duration},
    {"emit_direction", Form_Direction},
    {"emit_direction_offset", Form_Angle},
    {"emit_direction_rng", Form_Number},
    {"particle_duration", Form_Duration},
    {"particle_duration_rng", Form_Number},
    {"particle_speed", Form_Number},
    {"particle_speed_rng", Form_Number},
    {"particle_angular_velocity", Form_Number},
    {"particle_angular_velocity_rng", Form_Number},
    {"particle_random_rotation", Form_Bool},
};

// The outer key is the element's type, so being found here is what makes an element an emitter.
// The inner table is merged with kEmitterKeys before the check.
const std::map<std::string, CKeyTable> kShapeKeys = {
    {"fx_emit_point", {{"pos", Form_Point}}},
    {"fx_emit_line", {{"pos0", Form_Point}, {"pos1", Form_Point}}},
    {"fx_emit_circle", {{"pos", Form_Point}, {"radius", Form_Number}}},
    {"fx_emit_rectangle", {{"rect", Form_Rect}, {"angle", Form_Angle}}},
};

const std::map<std::string, CKeyTable> kProcessKeys = {
    {"acceleration",
     {{"acceleration_x", Form_Number},
      {"acceleration_y", Form_Number},
      {"damping", Form_Number},
      {"angular_damping", Form_Number},
      {"relative_direction", Form_Bool}}},
    {"randomness", {{"strength", Form_Number}}},
    {"vortex", {{"pos", Form_Point}, {"spin_strength", Form_Number}, {"attract_strength", Form_Number}}},
    {"drag", {{"drag_duration", Form_Duration}}},
};

// This has to be defined before kRenderKeys: both are built at start-up in the order they stand in
// the file, and kRenderKeys copies from this table.
const CKeyTable kSpriteKeys = {
    {"image", Form_Image},        {"drawmode", Form_DrawMode},  {"color_curve", Form_Curve}, {"color_start", Form_Colour},
    {"color_mid", Form_Colour},   {"color_end", Form_Colour},   {"size_curve", Form_Curve},  {"size_start", Form_Number},
    {"size_mid", Form_Number},    {"size_end", Form_Number},    {"size_rng", Form_Number},
};

// Takes the table by value and adds the shared sprite keys to that copy. Inserting never replaces
// an existing entry, so a key given in the argument would keep its own form.
CKeyTable SpriteWith(CKeyTable own)
{
  own.insert(kSpriteKeys.begin(), kSpriteKeys.end());
  return own;
}

// The glow dust type does not build on kSpriteKeys: it has one size and two colours instead of
// curves with start, mid and end. Hence size is a fault on sprite_basic, and size_start is one on
// sprite_glowdust.
const std::map<std::string, CKeyTable> kRenderKeys = {
    {"sprite_basic", kSpriteKeys},
    {"sprite_speed_stretch", SpriteWith({{"stretch_amount", Form_Number}, {"stretch_speed", Form_Number}})},
    {"sprite_randomized_atlas", SpriteWith({{"atlas_size_x", Form_Integer}, {"atlas_size_y", Form_Integer}})},
    {"sprite_animated", SpriteWith({{"frames_x", Form_Integer}, {"frames_y", Form_Integer}, {"crossfade", Form_Crossfade}})},
    {"sprite_glowdust",
     {{"image", Form_Image},
      {"drawmode", Form_DrawMode},
      {"color_front", Form_Colour},
      {"color_back", Form_Colour},
      {"size", Form_Number},
      {"size_rng", Form_Number},
      {"flicker_freq", Form_Number},
      {"flicker_freq_rng", Form_Number},
      {"flicker_strength", Form_Number}}},
};

// Names are compared exactly, spaces and plus signs included, so linear2 would not pass for linear
// 2.
const std::vector<std::string> kCurves = {"none",          "linear 2",      "ease in",     "ease in + 50", "ease in + 80",
                                          "ease out",      "ease out + 50", "ease out + 80", "ease in out", "linear 3",
                                          "plateau",       "plateau 50",    "plateau 80"};

bool OneOf(const std::string& text, const std::vector<std::string>& names)
{
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Each part between commas must be a plain decimal, with blanks around it allowed but no exponent.
// For a count of 2, "1.5, -2" passes, "1,,2" fails on its empty part, and "1,2,3" fails on the
// count.
bool NumberList(const std::string& text, size_t count)
{
  static const std::regex kNumber(R"(\s*-?[0-9]+(\.[0-9]+)?\s*)");
  std::stringstream parts(text);
  std::string part;
  size_t n = 0;
  while (std::getline(parts, part, ','))
  {
    if (!std::regex_match(part, kNumber))
      return false;
    ++n;
  }
  return n == count;
}

// What is wrong with the value in the form, or empty.
std::string CheckForm(const CJson& value, EForm form, const fs::path& data, std::set<std::string>& images)
{
  // Every case tests the kind first. Without that, a string would be judged by its default number
  // 0.0 and could pass as a duration of zero.
  const bool number = value.m_eKind == CJson::Number, text = value.m_eKind == CJson::String;
  switch (form)
  {
  case Form_Duration:
    return number && value.m_bInteger && value.m_dNumber >= 0.0 ? "" : "not integer milliseconds";
  case Form_Number:
    return number ? "" : "not a number";
  case Form_Integer:
    return number && value.m_bInteger && value.m_dNumber >= 1.0 ? "" : "not a whole count of at least 1";
  case Form_Bool:
    return number && value.m_bInteger && (value.m_dNumber == 0.0 || value.m_dNumber == 1.0) ? "" : "not the integer 0 or 1";
  case Form_Angle:
    // The upper bound is a full turn in millionths of a radian and is excluded, so 6283184 passes
    // while 6283185, which means the same direction as 0, does not.
    return number && value.m_bInteger && value.m_dNumber >= 0.0 && value.m_dNumber < 6283185.0 ? "" : "not integer micro-radians";
  case Form_Colour:
    return text && std::regex_match(value.m_sText, std::regex("#[0-9a-f]{8}")) ? "" : "not a colour \"#aarrggbb\"";
  case Form_Curve:
    return text && OneOf(value.m_sText, kCurves) ? "" : "not a curve name";
  case Form_Point:
    return text && NumberList(value.m_sText, 2) ? "" : "not a point \"x,y\"";
  case Form_Rect:
    return text && NumberList(value.m_sText, 4) ? "" : "not a rectangle \"left,top,width,height\"";
  case Form_Image:
    if (!text || value.m_sText.empty())
      return "not a picture name";
    // The name is recorded before the file is looked for, so the set holds every picture asked
    // for, including missing ones.
    images.insert(value.m_sText);
    // The name fx/glow is looked up as fx/glow.png below the data folder. Only existence is tested
    // here; the contents are the concern of the picture test.
    return fs::exists(data / (value.m_sText + ".png")) ? "" : "picture " + value.m_sText + " is missing";
  case Form_EmitType:
    return text && OneOf(value.m_sText, {"continuous", "oneshot"}) ? "" : "not an emitter type";
  case Form_Direction:
    return text && OneOf(value.m_sText, {"out", "forward"}) ? "" : "not a direction";
  case Form_DrawMode:
    return text && OneOf(value.m_sText, {"copy", "alphablend", "inverse", "multiply", "add", "stroke"}) ? "" : "not a draw mode";
  case Form_Crossfade:
    return text && OneOf(value.m_sText, {"none", "normal", "add_fade_in_frame", "add_fade_out_frame", "add_fade_in_and_out_frames"})
               ? ""
               : "not a crossfade mode";
  }
  return "unknown form";
}

// Every fault of one element (an emitter, process or render) against its
// key table, each naming where it is.
void CheckMembers(const CJson& element, const CKeyTable& table, const std::string& where, const fs::path& data,
                  std::set<std::string>& images, std::vector<std::string>& faults, std::set<std::string>& used,
                  const std::set<std::string>& extra = {})
{
  for (const auto& [key, value] : element.m_lMembers)
  {
    // Skipped keys are neither checked nor counted as used. The caller passes those it handles
    // itself or tolerates.
    if (key == "type" || extra.count(key))
      continue;
    // Unknown keys land in the set too. That does not disturb the coverage check, which only asks
    // whether keys from the tables are present.
    used.insert(key);
    const auto row = table.find(key);
    if (row == table.end())
      faults.push_back(where + ": \"" + key + "\" is no key of this type");
    else if (const std::string fault = CheckForm(value, row->second, data, images); !fault.empty())
      faults.push_back(where + ": \"" + key + "\" is " + fault);
  }
}

// The faults of one fx.json; the pictures, types and keys it uses are added
// to the sets.
std::vector<std::string> CheckEffect(const std::string& name, const std::string& text, const fs::path& data,
                                     std::set<std::string>& images, std::set<std::string>& types, std::set<std::string>& keys)
{
  // Text that does not parse, or has no array at its root, returns at once with a single fault.
  // After that the faults are collected, so one run shows everything wrong with the effect.
  std::vector<std::string> faults;
  CJson root;
  CJsonReader reader(text);
  if (!reader.Read(root))
    return {name + ": does not parse: " + reader.m_sError};
  if (root.m_eKind != CJson::Array)
    return {name + ": the root is not an array"};
  int emitters = 0;
  for (size_t i = 0; i < root.m_lItems.size(); ++i)
  {
    const CJson& element = root.m_lItems[i];
    const std::string where = name + " [" + std::to_string(i) + "]";
    const CJson* type = element.Find("type");
    if (element.m_eKind != CJson::Object || !type || type->m_eKind != CJson::String)
    {
      faults.push_back(where + ": no object with a \"type\"");
      continue;
    }
    // Recorded before the type is known to be valid, so the set may hold names that no table has.
    // The coverage check looks up table rows only and is not affected.
    types.insert(type->m_sText);
    if (type->m_sText == "sound_point")
    {
      const CJson* sound = element.Find("sound");
      if (!sound || sound->m_eKind != CJson::String || sound->m_sText.empty())
        faults.push_back(where + ": a sound point without a sound");
      // A sound point draws nothing, so it skips the emitter checks and does not add to the
      // emitter count.
      continue;
    }
    const auto shape = kShapeKeys.find(type->m_sText);
    if (shape == kShapeKeys.end())
    {
      faults.push_back(where + ": \"" + type->m_sText + "\" is no emitter type");
      continue;
    }
    ++emitters;
    CKeyTable emitterKeys = kEmitterKeys;
    emitterKeys.insert(shape->second.begin(), shape->second.end());
    // The count's key follows the emitter type; the other one reads as absent.
    const CJson* emitType = element.Find("emit_type");
    // An emitter without emit_type is treated as continuous and must therefore give emit_rate.
    const bool oneshot = emitType && emitType->m_sText == "oneshot";
    emitterKeys.erase(oneshot ? "emit_rate" : "emit_particles");
    // The two arrays are let through here because their elements are checked against their own
    // tables further down.
    CheckMembers(element, emitterKeys, where, data, images, faults, keys, {"processes", "renders"});
    // A shot's count is truncated to whole particles; a rate may be below 1 a second.
    const CJson* count = element.Find(oneshot ? "emit_particles" : "emit_rate");
    // A continuous emitter with a rate of 0.5 passes, while a oneshot with 0.5 particles is a
    // fault because it truncates to none.
    if (!count || count->m_eKind != CJson::Number || count->m_dNumber < (oneshot ? 1.0 : 0.00001))
      faults.push_back(where + ": emits nothing");
    const CJson* life = element.Find("particle_duration");
    // An absent duration is accepted; only a written one is measured. 16 ms is about one frame at
    // 60 frames a second.
    if (life && life->m_dNumber < 16.0)
      faults.push_back(where + ": particles live under one frame");
    const CJson* processes = element.Find("processes");
    if (processes && processes->m_eKind != CJson::Array)
      faults.push_back(where + ": \"processes\" is not an array");
    // The pointer test covers an effect without processes. When the member is not an array its
    // item list is empty, so the loop does not run and only the fault above is reported.
    for (size_t j = 0; processes && j < processes->m_lItems.size(); ++j)
    {
      const CJson& process = processes->m_lItems[j];
      const CJson* processType = process.Find("type");
      const std::string at = where + " process " + std::to_string(j);
      const auto table = processType ? kProcessKeys.find(processType->m_sText) : kProcessKeys.end();
      if (table == kProcessKeys.end())
      {
        faults.push_back(at + ": no process type");
        continue;
      }
      types.insert(table->first);
      // An effect level's save keeps its process node's own keys; the
      // loader reads past them.
      CheckMembers(process, table->second, at, data, images, faults, keys, {"id", "parent", "process_type"});
    }
    const CJson* renders = element.Find("renders");
    if (!renders || renders->m_eKind != CJson::Array || renders->m_lItems.empty())
      faults.push_back(where + ": draws nothing (no renders)");
    // A missing renders member has been reported already; the pointer test keeps this loop from
    // using it.
    for (size_t j = 0; renders && j < renders->m_lItems.size(); ++j)
    {
      const CJson& render = renders->m_lItems[j];
      const CJson* renderType = render.Find("type");
      const std::string at = where + " render " + std::to_string(j);
      const auto table = renderType ? kRenderKeys.find(renderType->m_sText) : kRenderKeys.end();
      if (table == kRenderKeys.end())
      {
        faults.push_back(at + ": no render type");
        continue;
      }
      types.insert(table->first);
      if (!render.Find("image"))
        faults.push_back(at + ": draws the default picture by accident");
      CheckMembers(render, table->second, at, data, images, faults, keys);
    }
  }
  // An effect made up only of sound points, or an empty array, ends up here.
  if (emitters == 0)
    faults.push_back(name + ": no emitter");
  return faults;
}

// Binary mode keeps the bytes as they are on disk, so the offsets in the reader's messages fit the
// file. A file that cannot be opened gives an empty text, which the reader refuses as a missing
// value.
std::string ReadText(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every effect name the game asks for: the "_general/" names in its sources,
// the names its effect tables compose, and the effect names of the sample
// levels (string members "fx_system" and "fx_..."). A literal that ends in
// "_" is a prefix: some composed name must complete it.
std::set<std::string> GameEffectNames(std::vector<std::string>& faults)
{
  // A set, because the tables, the sources and the levels may ask for the same effect, and each
  // needs checking only once.
  std::set<std::string> names(std::begin(kRenderFxNames), std::end(kRenderFxNames));
  names.insert(std::begin(kRenderFxLateNames), std::end(kRenderFxLateNames));
  for (const char* material : kImpactFxMaterialNames)
  {
    // Every material is combined with all three kinds, so each adds three names, such as
    // _general/impact_soft_ followed by the material.
    for (const char* kind : {"touch_", "soft_", "hard_"})
      names.insert(std::string("_general/impact_") + kind + material);
  }
  for (const char* material : CKestrune_Bo::kWalkDustMaterials)
    names.insert(std::string("_general/bo_walk_") + material);

  const fs::path source = VANTRO_SOURCE_DIR;
  // The raw string needs its own delimiter because the pattern itself contains a closing bracket
  // followed by a quote. Only a complete quoted literal in lower-case letters, digits, underscores
  // and slashes matches; group 1 is the name without its quotes.
  const std::regex literal(R"re("(_general/[a-z_0-9/]+)")re");
  std::set<std::string> prefixes;
  // The tests folder is not among these, so the name fragments in this test are not picked up as
  // names the game asks for.
  for (const char* folder : {"source", "Vantro"})
  {
    for (const auto& entry : fs::recursive_directory_iterator(source / folder))
    {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
        continue;
      // The text needs a variable of its own: the regex iterators point into it and would dangle
      // if it were a temporary.
      const std::string text = ReadText(entry.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
      {
        const std::string name = (*it)[1].str();
        (name.back() == '_' ? prefixes : names).insert(name);
      }
    }
  }
  // This waits until both folders and all the tables have been read, since a prefix may be
  // completed by a name found later. rfind with position 0 only tests whether the name starts with
  // the prefix.
  for (const std::string& prefix : prefixes)
  {
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }))
      faults.push_back("the sources compose names from \"" + prefix + "\" that no effect table completes");
  }

  // A std::function rather than auto, so that the lambda can call itself by name. It descends
  // through objects and arrays alike and finds effect names at any depth of a level.
  std::function<void(const CJson&)> walk = [&](const CJson& value) {
    for (const auto& [key, member] : value.m_lMembers)
    {
      if ((key == "fx_system" || key.rfind("fx_", 0) == 0) && member.m_eKind == CJson::String && !member.m_sText.empty())
        names.insert(member.m_sText);
      walk(member);
    }
    for (const CJson& item : value.m_lItems)
      walk(item);
  };
  for (const auto& entry : fs::directory_iterator(source / "data" / "levels"))
  {
    const fs::path level = entry.path() / "level.json";
    // Entries of the levels folder without a level.json are passed over and are not faults.
    if (!fs::exists(level))
      continue;
    const std::string text = ReadText(level);
    CJson root;
    CJsonReader reader(text);
    // A level that does not parse is put on the caller's fault list rather than skipped, as its
    // effect names would otherwise be lost without notice.
    if (reader.Read(root))
      walk(root);
    else
      faults.push_back(level.string() + " does not parse: " + reader.m_sError);
  }
  return names;
}

// Runs the built tool into a fresh tree.
class SampleEffects : public testing::Test
{
protected:
  // Runs before each test of the fixture, so every test works on a tree the tool has just written.
  // A failed ASSERT here keeps the test body from running.
  void SetUp() override
  {
    const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_effects";
    ASSERT_TRUE(fs::exists(tool)) << "make_effects is not built in the tools folder";
    m_Root = m_Dir.Path("tree");
    // The sample effect level, whose definition the tool saves from it.
    const fs::path level = fs::path("data") / "fx" / "spark_fountain" / "level.json";
    // copy_file does not create folders, so the parent has to exist first. The copy must also be
    // in place before the tool starts, as it is an input.
    fs::create_directories((m_Root / level).parent_path());
    fs::copy_file(fs::path(VANTRO_SOURCE_DIR) / level, m_Root / level);
    ASSERT_EQ(Sys_SpawnProcess({tool, m_Root.string()}, true, true), 0);
  }
  fs::path Data() const { return m_Root / "data"; }

  // The picture test opens its files by paths relative to this folder, so it has to live as long
  // as the test.
  CTestWorkingDir m_Dir;
  fs::path m_Root;
};
} // namespace

TEST(SampleEffectsReader, ReadsTheFormsTheChecksRelyOn)
{
  struct Row
  {
    const char* m_pText;
    bool m_bParses;
    bool m_bInteger;
  };
  // The third column counts for numbers only: the rows for the array and for true carry false
  // there, but it is never compared.
  const Row rows[] = {
      {"1000", true, true},      {"1000.0", true, false}, {"1e3", true, false},   {"-5", true, true},
      {"[1, {\"a\": \"b\"}]", true, false}, {"[1,]", false, false}, {"{\"a\": 1, \"a\": 2}", false, false},
      {"\"open", false, false},  {"01", false, false},    {"true", true, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pText);
    CJson value;
    CJsonReader reader(row.m_pText);
    // An ASSERT, because after a wrong parse result the value says nothing about the number form.
    ASSERT_EQ(reader.Read(value), row.m_bParses) << reader.m_sError;
    if (row.m_bParses && value.m_eKind == CJson::Number)
    {
      EXPECT_EQ(value.m_bInteger, row.m_bInteger);
    }
  }
}

TEST(SampleEffectsReader, RefusesTheFaultsALoaderWouldReadAsDefaults)
{
  // Each of these loads, but not as written: the checks must catch them.
  struct Row
  {
    const char* m_pCase;
    const char* m_pEmitter;
    const char* m_pFault;
  };
  const Row rows[] = {
      {"a fractional duration", R"("particle_duration": 1000.0)", "\"particle_duration\" is not integer milliseconds"},
      {"a boolean as true", R"("particle_random_rotation": true)", "\"particle_random_rotation\" is not the integer 0 or 1"},
      {"a oneshot counted by rate", R"("emit_type": "oneshot", "emit_rate": 10)", "\"emit_rate\" is no key of this type"},
      {"an upper-case colour", R"("renders": [{"type": "sprite_basic", "image": "fx/glow", "color_start": "#FFFFFFFF"}])",
       "\"color_start\" is not a colour"},
      {"a misspelt key", R"("emit_preroll": 100)", "\"emit_preroll\" is no key of this type"},
      {"a missing picture", R"("renders": [{"type": "sprite_basic", "image": "fx/none"}])", "picture fx/none is missing"},
      {"an unknown process", R"("processes": [{"type": "gravity"}])", "no process type"},
      {"a key of another render", R"("renders": [{"type": "sprite_basic", "image": "fx/glow", "size": 4}])",
       "\"size\" is no key of this type"},
  };
  CTestWorkingDir dir;
  const fs::path data = dir.Path("data");
  // An empty file is enough, as the form check asks only whether the picture exists and never
  // decodes it.
  CTestWorkingDir::Put("data/fx/glow.png", "");
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    std::string text = std::string(R"([{"type": "fx_emit_point", )") + row.m_pEmitter;
    // Cases that bring no renders get a valid one, which completes an emitter such as the one with
    // particle_duration 1000.0. Cases with their own renders must not get a second, since the
    // reader refuses a repeated key and the intended fault would never be reached.
    if (!std::strstr(row.m_pEmitter, "\"renders\""))
      text += R"(, "renders": [{"type": "sprite_basic", "image": "fx/glow"}])";
    text += "}]";
    std::set<std::string> images, types, keys;
    const std::vector<std::string> faults = CheckEffect("case", text, data, images, types, keys);
    bool found = false;
    // A case may have further faults: most give no emit_rate and so also emit nothing. The test
    // therefore looks for the expected text among all the faults instead of comparing the whole
    // list.
    for (const std::string& fault : faults)
      found = found || fault.find(row.m_pFault) != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(faults);
  }
}

TEST_F(SampleEffects, EveryEffectTheGameNamesIsWrittenAsTheFormatSays)
{
  std::vector<std::string> faults;
  const std::set<std::string> names = GameEffectNames(faults);
  // Guards against passing on too little: if the scan found hardly any names, the loop below would
  // have nothing to fail on.
  EXPECT_GT(names.size(), 100u);
  // These sets grow over all effects, so the coverage checks below ask what the samples use
  // together, not what each one uses.
  std::set<std::string> images, types, keys;
  for (const std::string& name : names)
  {
    const fs::path file = Data() / "fx" / name / "fx.json";
    if (!fs::exists(file))
    {
      faults.push_back(name + ": no fx.json");
      continue;
    }
    const std::vector<std::string> found = CheckEffect(name, ReadText(file), Data(), images, types, keys);
    faults.insert(faults.end(), found.begin(), found.end());
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing::PrintToString(faults);
  // The samples exercise every type and key a loader has to know.
  for (const auto* table : {&kShapeKeys, &kProcessKeys, &kRenderKeys})
  {
    for (const auto& row : *table)
    {
      EXPECT_TRUE(types.count(row.first)) << "no sample effect uses " << row.first;
      for (const auto& key : row.second)
        EXPECT_TRUE(keys.count(key.first)) << "no sample effect writes \"" << key.first << "\"";
    }
  }
  // The table still lists both count keys, so this holds only if the samples contain a oneshot
  // emitter as well as a continuous one.
  for (const auto& key : kEmitterKeys)
    EXPECT_TRUE(keys.count(key.first)) << "no sample effect writes \"" << key.first << "\"";
  EXPECT_TRUE(images.count("fx/leaf")) << "the default picture is drawn by no sample";
}

TEST_F(SampleEffects, PicturesAreSoftEdgedColouredAndKeepTheirCellsApart)
{
  // The pictures the effects draw, with the grid of cells each is drawn in.
  std::map<std::string, std::pair<int, int>> grids;
  // Walks the tree the tool wrote instead of the names the game asks for, so effects that nothing
  // names are covered too.
  for (const auto& entry : fs::recursive_directory_iterator(Data() / "fx"))
  {
    if (entry.path().filename() != "fx.json")
      continue;
    CJson root;
    CJsonReader reader(ReadText(entry.path()));
    ASSERT_TRUE(reader.Read(root)) << entry.path() << ": " << reader.m_sError;
    for (const CJson& element : root.m_lItems)
    {
      const CJson* renders = element.Find("renders");
      for (size_t i = 0; renders && i < renders->m_lItems.size(); ++i)
      {
        const CJson& render = renders->m_lItems[i];
        const CJson* image = render.Find("image");
        // An atlas gives its grid as atlas_size_x and atlas_size_y, an animation as frames_x and
        // frames_y. A render with neither draws the whole picture, which is a grid of 1 by 1.
        const CJson* x = render.Find("atlas_size_x") ? render.Find("atlas_size_x") : render.Find("frames_x");
        const CJson* y = render.Find("atlas_size_y") ? render.Find("atlas_size_y") : render.Find("frames_y");
        ASSERT_TRUE(image);
        const std::pair<int, int> grid{x ? static_cast<int>(x->m_dNumber) : 1, y ? static_cast<int>(y->m_dNumber) : 1};
        const auto known = grids.find(image->m_sText);
        if (known != grids.end())
        {
          // One picture has to be used with one grid throughout, because the edge check below can
          // judge it by a single cell size only.
          EXPECT_EQ(known->second, grid) << image->m_sText << " is drawn in two grids";
        }
        grids[image->m_sText] = grid;
      }
    }
  }
  ASSERT_GE(grids.size(), 10u);
  for (const auto& [name, grid] : grids)
  {
    SCOPED_TRACE(name);
    CByteArray bytes;
    CImageBase image;
    // Program paths are relative to the working folder.
    ASSERT_TRUE(FileReadAll(("tree/data/" + name + ".png").c_str(), bytes));
    ASSERT_TRUE(DecodePng(image, bytes, ImageFlag_KeepPixels, nullptr));
    // Without an exact division the cells would not fall on whole texels. A picture 256 wide with
    // 4 columns has cells 64 wide; with 3 columns it would fail here.
    ASSERT_EQ(image.m_iWidth % grid.first, 0);
    ASSERT_EQ(image.m_iHeight % grid.second, 0);
    const int cw = image.m_iWidth / grid.first, ch = image.m_iHeight / grid.second;
    int soft = 0, seen = 0, edgeAlpha = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < image.m_iHeight; ++y)
    {
      for (int x = 0; x < image.m_iWidth; ++x)
      {
        const Color32 pixel = image.GetPixel(x, y);
        // Alpha is the top byte of the pixel, so the shift leaves a value from 0 to 255.
        const uint32_t alpha = pixel >> 24;
        // Every cell's outer ring of texels is clear, so neither the texture's
        // edge nor a neighbouring cell shows round a particle.
        const int cx = x % cw, cy = y % ch;
        // Coordinates are taken within the cell. With cells 64 wide, columns 63 and 64 of the
        // picture are the last of one cell and the first of the next, and both must be clear.
        if ((cx == 0 || cy == 0 || cx == cw - 1 || cy == ch - 1))
          edgeAlpha = std::max(edgeAlpha, static_cast<int>(alpha));
        if (alpha > 0 && alpha < 250)
          ++soft;
        // Fainter texels are left out of the drawn area and the shades, so a barely visible haze
        // cannot make an empty picture pass.
        if (alpha > 24)
        {
          ++seen;
          // The mask keeps the upper four bits of each channel, alpha included, so 0xF3 and 0xFF
          // count as the same. Tiny differences add no shades, while a white shape that fades out
          // still gives several.
          colours.insert(pixel & 0xF0F0F0F0u);
        }
      }
    }
    EXPECT_LE(edgeAlpha, 8) << "a cell's edge is not clear";
    // For a picture of 64 by 64 texels the limit is 4096 / 40 = 102, so at least 103 texels must
    // be drawn.
    EXPECT_GT(seen, image.m_iWidth * image.m_iHeight / 40) << "almost nothing is drawn";
    // With 600 drawn texels more than 100 must be partly transparent. The soft count also includes
    // the faint texels that the drawn count leaves out.
    EXPECT_GT(soft, seen / 6) << "hard edges";
    // Near-white pictures take their colour from the effect; a shape still
    // shows as many shades of colour and cover.
    EXPECT_GT(colours.size(), 12u) << "one colour";
  }
}
