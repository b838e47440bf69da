// A component with eight of the nine exports (UpdateOnLineState is missing), to check that the
// console names the missing one.
extern "C" {
int CreateServer(void*, int, const char16_t*, const char16_t*) { return 1; }
void FreeServer() {}
void SetFdConnection(void*) {}
int OpenDataset(const char16_t*, char16_t*, int) { return 0; }
int GetConectionTag() { return 0; }
void SetConectionTag(int) {}
void SetTestSession(int) {}
int GetOnlineUserCount() { return 0; }
}
