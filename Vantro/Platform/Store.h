#pragma once
// Store layer: the store platform's start-up, statistics and achievements,
// interface language, store overlay and remote storage, in the shape the
// program calls them.
//
// Without a store the layer reports "not running": SteamAPI_Init answers
// false and every interface accessor answers null. When a folder is named (by
// Sys_StoreSetFolder, else the environment variable VANTRO_STORE_DIR), a
// local store runs in it and keeps everything as plain files:
//   stats.txt         "name=value" lines of the stored statistics
//   achievements.txt  the names of the stored achievements, one a line
//   language          the interface language name (absent: "english")
//   overlay.txt       one line per store-overlay request
//   remote/           one file per remote-storage entry
// Statistics and achievements reach their files on StoreStats.

#include <cstdint>
#include <string>

class ISteamUserStats
{
public:
  // Loads the stored statistics and achievements; the other calls answer
  // false until this ran.
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool ClearAchievement(const char* name) = 0;
  // Writes the statistics and achievements set since the request.
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;

protected:
  ~ISteamUserStats() = default;
};

class ISteamApps
{
public:
  // The store's interface language name ("english", "german" ...).
  virtual const char* GetCurrentGameLanguage() = 0;

protected:
  ~ISteamApps() = default;
};

// The store overlay flag the program passes: add to cart and show the cart.
constexpr int kOverlayToStoreAddToCartAndShow = 2;

class ISteamFriends
{
public:
  virtual void ActivateGameOverlayToStore(uint32_t appId, int flag) = 0;

protected:
  ~ISteamFriends() = default;
};

// Entries are named by file names without folders; a name with '/' or '\\',
// "." or "..", or longer than 255 bytes (the file systems' limit) is refused.
class ISteamRemoteStorage
{
public:
  virtual bool FileWrite(const char* name, const void* data, int32_t length) = 0;
  // The bytes read, at most length; 0 when the entry is missing.
  virtual int32_t FileRead(const char* name, void* buffer, int32_t length) = 0;
  virtual bool FileExists(const char* name) = 0;
  virtual int32_t GetFileSize(const char* name) = 0;
  virtual bool FileDelete(const char* name) = 0;
  virtual int32_t GetFileCount() = 0;
  // The index-th entry in name order, "" past the end; the text lives until
  // the next call. The size goes to *size when size is not null.
  virtual const char* GetFileNameAndSize(int index, int32_t* size) = 0;

protected:
  ~ISteamRemoteStorage() = default;
};

// The remote-storage interface version the program asks for.
#define STEAMREMOTESTORAGE_INTERFACE_VERSION "STEAMREMOTESTORAGE_INTERFACE_VERSION014"

// Starts the store; false when none runs (no folder named, or it cannot be made).
bool SteamAPI_Init();
// Stops it; harmless when it never started.
void SteamAPI_Shutdown();

// The interface context: null while the store is not running.
ISteamUserStats* SteamUserStats();
ISteamApps* SteamApps();
ISteamFriends* SteamFriends();
ISteamRemoteStorage* SteamRemoteStorage();

// The local store's folder for the next SteamAPI_Init; "" falls back to
// VANTRO_STORE_DIR.
void Sys_StoreSetFolder(const std::string& folder);
