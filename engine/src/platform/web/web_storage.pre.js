// The web backend's persistent store: IndexedDB through IDBFS, mounted at
// /save (WebFileStorage::kStoreRoot) and read in full before main runs, so
// the game starts with the settings of the last visit. Module.webStore.sync()
// writes the folder back; one sync runs at a time and a request made
// meanwhile runs once it is over, so no write is lost. Once the engine names
// the game's data folder, the same object is also Module.NAMEStore for the
// game NAME (see web_file_storage.cpp), for the page and its tests.
Module['preRun'] = Module['preRun'] || [];
if (typeof Module['preRun'] === 'function') Module['preRun'] = [Module['preRun']];
Module['preRun'].push(function () {
  FS.mkdir('/save');
  FS.mount(IDBFS, {}, '/save');
  addRunDependency('save-store');
  FS.syncfs(true, function (error) {
    if (error) err('web: cannot read the stored settings (' + error + '); starting from defaults');
    removeRunDependency('save-store');
  });
});
Module['webStore'] = {
  busy: false,
  again: false,
  sync: function () {
    var store = Module['webStore'];
    if (store.busy) {
      store.again = true;
      return;
    }
    store.busy = true;
    FS.syncfs(false, function (error) {
      if (error) err('web: cannot write the stored settings (' + error + ')');
      store.busy = false;
      if (store.again) {
        store.again = false;
        store.sync();
      }
    });
  },
};
