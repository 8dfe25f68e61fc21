'use strict';
// The coordinator's page: the school's progress from /api/progress, kept live by the
// event stream /api/events; a class opens to its students without a photo
// (/api/class/<name>). Every text from the roster goes into the page as text only.
(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  const auth = '?token=' + encodeURIComponent(token);
  const $ = (id) => document.getElementById(id);
  // Open classes: name -> the class's revision last fetched (-1: fetch again).
  const openClasses = new Map();
  const classItems = new Map();
  let latest = null;
  let source = null;
  let retryMs = 1000;
  let retryTimer = null;

  function node(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function share(done, all) {
    return all > 0 ? Math.round((done * 1000) / all) / 10 : 0;
  }

  function setBar(fill, done, all) {
    fill.style.width = share(done, all) + '%';
  }

  function setLive(on, text) {
    const live = $('live');
    live.className = 'live ' + (on ? 'on' : 'off');
    live.textContent = text;
  }

  function clock(iso) {
    const d = new Date(iso);
    const two = (n) => String(n).padStart(2, '0');
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }

  function ago(ms) {
    const minutes = Math.floor(ms / 60000);
    return minutes < 1 ? '刚刚' : minutes + ' 分钟前';
  }

  function renderStations(p) {
    $('recent-minutes').textContent = p.recentMinutes;
    const list = $('stations');
    list.replaceChildren();
    const now = Date.parse(p.now);
    for (const s of p.stations) {
      const li = node('li');
      li.append(node('span', 'name', s.name), node('span', '', s.photos + ' 张'),
                node('span', 'quiet', '最后 ' + clock(s.last) + '（' + ago(now - Date.parse(s.last)) + '）'));
      list.append(li);
    }
    $('no-stations').hidden = p.stations.length > 0;
  }

  function classItem(name) {
    let item = classItems.get(name);
    if (item) return item;
    const li = node('li');
    li.dataset.class = name;
    const head = node('button', 'class-head');
    head.type = 'button';
    head.setAttribute('aria-expanded', 'false');
    const title = node('span', 'class-name', name);
    const count = node('span', 'count');
    const bar = node('span', 'bar');
    const fill = node('span', 'fill');
    bar.append(fill);
    head.append(title, count, bar);
    const detail = node('div', 'detail');
    detail.hidden = true;
    li.append(head, detail);
    head.addEventListener('click', () => toggle(name));
    item = { li, head, count, fill, detail };
    classItems.set(name, item);
    return item;
  }

  function renderClasses(p) {
    const list = $('classes');
    const seen = new Set();
    for (const c of p.classes) {
      seen.add(c.name);
      const item = classItem(c.name);
      item.count.textContent = c.photographed + '/' + c.students;
      item.head.setAttribute('aria-label', c.name + '，已照 ' + c.photographed + ' 人，共 ' + c.students + ' 人');
      item.li.classList.toggle('complete', c.photographed === c.students);
      setBar(item.fill, c.photographed, c.students);
      list.append(item.li);
      if (openClasses.has(c.name) && openClasses.get(c.name) !== c.rev) {
        loadClass(c.name, c.rev);
      }
    }
    for (const [name, item] of classItems) {
      if (!seen.has(name)) {
        item.li.remove();
        classItems.delete(name);
        openClasses.delete(name);
      }
    }
    $('empty').hidden = !p.loaded || p.classes.length > 0;
  }

  function render(p) {
    latest = p;
    const s = p.school;
    $('school-done').textContent = s.photographed;
    $('school-all').textContent = s.students;
    $('school-missing').textContent = s.missing > 0 ? '还差 ' + s.missing + ' 人' : '';
    setBar($('school-bar'), s.photographed, s.students);
    renderStations(p);
    renderClasses(p);
  }

  function renderDetail(name, data) {
    const item = classItems.get(name);
    if (!item || !openClasses.has(name)) return;
    const detail = item.detail;
    detail.replaceChildren();
    if (data.missing.length === 0) {
      detail.append(node('p', 'all-done', '全部已照（' + data.students + ' 人）'));
    } else {
      detail.append(node('h3', '', '还没照的 ' + data.missing.length + ' 人'));
      const list = node('ul', 'missing-list');
      for (const s of data.missing) {
        const li = node('li', 'missing-student');
        li.dataset.serial = s.serial;
        li.append(node('span', 'serial', s.serial), node('span', 'student', s.name));
        list.append(li);
      }
      detail.append(list);
    }
    if (Array.isArray(data.photos) && data.photos.length > 0) {
      detail.append(node('h3', '', '已照'));
      const photos = node('div', 'photos');
      for (const s of data.photos) {
        const figure = node('figure');
        const img = node('img');
        img.loading = 'lazy';
        img.alt = s.name;
        img.src = s.src + '&token=' + encodeURIComponent(token);
        figure.append(img, node('figcaption', '', s.name));
        photos.append(figure);
      }
      detail.append(photos);
    }
  }

  function loadClass(name, rev) {
    openClasses.set(name, rev);
    fetch('/api/class/' + encodeURIComponent(name) + auth, { cache: 'no-store' })
      .then((r) => (r.ok ? r.json() : Promise.reject(new Error(String(r.status)))))
      .then((data) => renderDetail(name, data))
      .catch(() => openClasses.set(name, -1));
  }

  function toggle(name) {
    const item = classItems.get(name);
    const opening = !openClasses.has(name);
    item.head.setAttribute('aria-expanded', String(opening));
    item.detail.hidden = !opening;
    if (opening) {
      const c = latest && latest.classes.find((x) => x.name === name);
      item.detail.replaceChildren(node('p', 'quiet', '正在读取…'));
      loadClass(name, c ? c.rev : -1);
    } else {
      openClasses.delete(name);
    }
  }

  function connect() {
    clearTimeout(retryTimer);
    source = new EventSource('/api/events' + auth);
    source.addEventListener('open', () => {
      // What changed while the stream was away comes with its first message.
      for (const name of openClasses.keys()) openClasses.set(name, -1);
    });
    source.addEventListener('progress', (e) => {
      retryMs = 1000;
      setLive(true, '实时');
      render(JSON.parse(e.data));
    });
    source.addEventListener('error', () => {
      setLive(false, '连接中断，正在重新连接…');
      // The browser retries by itself after a dropped connection, but not after an
      // answer that was no stream (the server restarting, or too many pages open).
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        retryTimer = setTimeout(connect, retryMs);
        retryMs = Math.min(retryMs * 2, 15000);
      }
    });
  }

  connect();
})();
