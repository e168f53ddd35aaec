// Ends its first thread while a second one sleeps on: a running process whose first thread
// shows as a zombie.
#include <pthread.h>
#include <unistd.h>

namespace {

void* SleepOn(void*) {
    sleep(300);
    return nullptr;
}

}  // namespace

int main() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SleepOn, nullptr) != 0) {
        return 1;
    }
    pthread_exit(nullptr);
}
