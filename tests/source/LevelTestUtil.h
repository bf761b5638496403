#pragma once
// Puts objects and levels that a test owns on its stack into a level's
// shared-pointer lists without handing over ownership.

#include <memory>

template <class T>
std::shared_ptr<T> Borrow(T* object)
{
  return std::shared_ptr<T>(std::shared_ptr<T>(), object);
}
