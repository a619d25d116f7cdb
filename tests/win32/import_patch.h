// Swaps the address the running executable calls for one imported function, so a test can see
// the calls the code under test makes to the system (a message box, say) without making them.
#pragma once

class ImportPatch {
  public:
    // `dll` is the import's module name ("user32.dll"), matched without regard to case.
    ImportPatch(const char* dll, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    // False when the executable does not import the function by that name.
    bool applied() const { return slot_ != nullptr; }
    // What the executable called before, for a replacement that passes calls on.
    void* original() const { return original_; }

  private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};
