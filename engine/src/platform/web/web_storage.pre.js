// The web backend's persistent store: IndexedDB through IDBFS, mounted at
// /save (engine::kWebDataDir) and read in full before main runs, so the game
// starts with the settings of the last visit. Module.zigzagStore.sync()
// writes the folder back; one sync runs at a time and a request made
// meanwhile runs once it is over, so no write is lost.
Module['preRun'] = Module['preRun'] || [];
if (typeof Module['preRun'] === 'function') Module['preRun'] = [Module['preRun']];
Module['preRun'].push(function () {
  FS.mkdir('/save');
  FS.mount(IDBFS, {}, '/save');
  addRunDependency('zigzag-store');
  FS.syncfs(true, function (error) {
    if (error) err('web: cannot read the stored settings (' + error + '); starting from defaults');
    removeRunDependency('zigzag-store');
  });
});
Module['zigzagStore'] = {
  busy: false,
  again: false,
  sync: function () {
    var store = Module['zigzagStore'];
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
