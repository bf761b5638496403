// Records per second through the serializer: JSON write, JSON read and
// binary read of a record that uses each of the 14 core member routines.
#include <benchmark/benchmark.h>

#include <string>

#include <rapidjson/document.h>

#include "tests/Vantro/SerializerTestRecord.h"

namespace
{
// Every member away from its default, so every member is written.
void BM_SerializerJsonWrite(benchmark::State& state)
{
  CSerializerTestRecord record = FilledTestRecord();
  for (auto _ : state)
  {
    rapidjson::Document document;
    document.SetObject();
    SerializeJson(record, CSerializer::Mode_WriteJson, document, document.GetAllocator());
    benchmark::DoNotOptimize(document.MemberCount());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializerJsonWrite);

// The same with the text the file would hold.
void BM_SerializerJsonWriteText(benchmark::State& state)
{
  CSerializerTestRecord record = FilledTestRecord();
  for (auto _ : state)
  {
    std::string text = TestRecordToJson(record);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializerJsonWriteText);

void BM_SerializerJsonRead(benchmark::State& state)
{
  CSerializerTestRecord filled = FilledTestRecord();
  std::string text = TestRecordToJson(filled);
  rapidjson::Document document;
  JsonParseText(document, text.data(), text.size());
  CSerializerTestRecord record;
  for (auto _ : state)
  {
    SerializeJson(record, CSerializer::Mode_ReadJson, document, document.GetAllocator());
    benchmark::DoNotOptimize(record.m_iCount);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializerJsonRead);

void BM_SerializerBinaryRead(benchmark::State& state)
{
  CSerializerTestRecord filled = FilledTestRecord();
  std::string bytes = TestRecordToBinary(filled);
  CByteStream stream(bytes.data(), static_cast<int>(bytes.size()));
  CSerializerTestRecord record;
  for (auto _ : state)
  {
    stream.SetCursor(0);
    SerializeStream(record, CSerializer::Mode_ReadBinary, stream);
    benchmark::DoNotOptimize(record.m_iCount);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerializerBinaryRead);
} // namespace

BENCHMARK_MAIN();
