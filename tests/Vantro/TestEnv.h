#pragma once
// Sets or clears an environment variable for one test and restores it after.

#include <cstdlib>
#include <string>

class CTestEnv
{
public:
  // value null: the variable is unset for the test.
  CTestEnv(const char* name, const char* value) : m_sName(name)
  {
    const char* old = getenv(name);
    m_bHad = old != nullptr;
    m_sOld = old ? old : "";
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~CTestEnv()
  {
    if (m_bHad)
      setenv(m_sName.c_str(), m_sOld.c_str(), 1);
    else
      unsetenv(m_sName.c_str());
  }
  CTestEnv(const CTestEnv&) = delete;
  CTestEnv& operator=(const CTestEnv&) = delete;

private:
  std::string m_sName;
  std::string m_sOld;
  bool m_bHad = false;
};
