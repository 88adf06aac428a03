/*
 * Tessan page translations: the English and Russian texts and the pure
 * functions that pick a language, a plural category and a text. English is
 * the source language; anything missing elsewhere falls back to it.
 */
window.TessanI18n = (function () {
  const LANGUAGES = ["en", "ru"];

  const en = {
    "status.disconnected": "Disconnected",
    "status.connecting": "Connecting",
    "status.waiting_for_network": "Waiting for network",
    "status.connected": "Connected",
    "status.reconnecting": "Reconnecting",
    "status.not_admitted": "Not admitted",
    "status.error": "Error",
    "status.stopped": "Disconnected",
    "detail.waiting": "The VPN will reconnect when a network is available.",
    "detail.error": "Something went wrong.",
    "detail.could_not_connect": "Could not connect: {error}",
    "detail.not_admitted": "The server did not accept this profile.",
    "detail.next_try": "Next try in {n} s",
    "detail.kill_blocking": "The kill switch is blocking traffic outside the tunnel.",
    "label.status": "Status",
    "label.setup": "VPN setup",
    "switch.title": "Connect / Disconnect",
    "switch.aria": "Connect",
    "counter.sent": "Sent",
    "counter.received": "Received",
    "counter.streams": "Streams",
    "counter.dns": "DNS queries",
    "counter.dropped": "Dropped",
    "profile.none": "No profile stored.",
    "profile.placeholder": "Paste a Tessan v5 profile or a tessan5:// link",
    "profile.label": "Profile or tessan5:// link to import",
    "profile.enter": "Paste a Tessan v5 profile or a tessan5:// link.",
    "profile.retired":
      "The Tessan v4 link stored by an older version was removed. Import a new v5 profile to connect.",
    "enroll.begin": "Request encrypted profile",
    "enroll.show": "Show public request",
    "enroll.pending": "Waiting for the encrypted profile from your operator.",
    "enroll.cancel": "Cancel enrollment",
    "enroll.cancelled": "Enrollment cancelled.",
    "enroll.share":
      "Send this public request to your operator through an authenticated channel, then import the returned .tessan5 file.",
    "enroll.pin": "Choose the operator signing.pub file you have verified.",
    "enroll.failed": "Could not prepare the enrollment request.",
    "profile.stored": "A Tessan v5 profile is stored on this device.",
    "profile.disconnect": "Disconnect before changing the VPN setup.",
    "enroll.file": "Choose a sealed .tessan5 file no larger than 130 KiB.",
    "profile.file": "Choose a .tessan5 file no larger than 64 KiB.",
    "profile.failed": "Could not import the Tessan v5 profile.",
    "profile.saved": "Tessan v5 profile imported.",
    "profile.cut": "The pasted text was too long and was cut. A Tessan profile is never that long.",
    "profile.cut_shown":
      "No Tessan profile was found in the pasted text, and it was cut to what the field can show.",
    "profile.found": "Only the Tessan profile found in the pasted text was put in the field.",
    "drop.hint": "Drop a .tessan5 file or a picture of a QR code to import it",
    "chooser.profile": "Import a Tessan profile",
    "chooser.profile_filter": "Tessan profiles (.tessan5)",
    "chooser.signer": "Choose the operator's signing key",
    "chooser.signer_filter": "Signing keys (.pub)",
    "chooser.image": "Choose a picture of a QR code",
    "chooser.image_filter": "Pictures (PNG, JPEG)",
    "profile.removed": "Profile removed.",
    "profile.forget_warn":
      "This deletes the stored profile and its keys from this device. You may need a new profile from your operator.",
    "btn.save": "Save profile",
    "btn.scan": "Scan QR code",
    "btn.clipboard": "Import from clipboard",
    "btn.image": "QR code from an image",
    "btn.profile": "Import .tessan5 profile",
    "btn.forget_profile": "Forget profile",
    "btn.forget_confirm": "Click again to forget the profile",
    "camera.permission": "Camera permission is needed to scan.",
    "vpn.denied": "VPN permission was not granted.",
    "btn.dismiss": "Dismiss",
    "btn.cancel": "Cancel",
    "btn.import": "Import",
    "server.line": "Server {address}",
    "server.nat": "Websites see this address as yours.",
    "conn.list": "Saved connections",
    "conn.hint": "Choose the connection to use. Importing a profile adds it to this list.",
    "conn.select": "Use {name}, {address}",
    "conn.select_one": "Use {name}",
    "conn.unnamed": "Unnamed connection",
    "conn.remove": "Remove",
    "conn.remove_aria": "Remove {name}",
    "conn.rename": "Rename",
    "conn.rename_aria": "Rename {name}",
    "conn.rename_field": "Connection name",
    "conn.save_name": "Save",
    "conn.removed": "Connection removed.",
    "conn.renamed": "Name saved.",
    "conn.error": "The saved connections cannot be used: {error}",
    "conn.reset": "Remove saved connections",
    "conn.reset_confirm": "Click again to remove them all",
    "conn.reset_warn":
      "This deletes every saved connection and its keys from this device. You may need new profiles from your operator.",
    "conn.remove_confirm": "Click again to remove",
    "conn.remove_confirm_aria": "Click again to remove {name}",
    "conn.remove_warn":
      "Remove {name} ({address})? This deletes its keys from this device; you may need a new profile from your operator. Click Remove again to confirm.",
    "import.add_to_list": "A Tessan profile was opened. Add it to your saved connections?",
    "import.replace_setup":
      "A Tessan profile was opened. Replace the VPN setup on this device with it?",
    "import.offer": "A Tessan profile was opened. Import it?",
    "import.done": "Profile imported.",
    "import.failed": "Could not import the opened profile. Press Import to try again.",
    "update.available": "Version {version} of Tessan is available.",
    "btn.update": "Download",
    "helper.title": "Tunnel helper",
    "helper.checking": "Checking the helper.",
    "helper.not_installed": "Not installed. Connect installs it (one administrator prompt).",
    "helper.not_answering": "Installed ({version}) but not answering.",
    "helper.installed": "Installed, version {version}.",
    "helper.update": "An update ({version}) is available.",
    "helper.kill_switch": "Kill switch: block all traffic outside the tunnel",
    "helper.ks_warning":
      "With the kill switch off, traffic can leave your Mac unprotected whenever the tunnel is down or reconnecting.",
    "helper.allow_lan": "Keep the local network reachable",
    "helper.note":
      "The tunnel keeps running when you close this window; use the menu-bar icon to disconnect or quit. Disconnect removes the kill switch.",
    "helper.waiting": "Waiting for the administrator prompt.",
    "helper.installed_done": "Helper installed.",
    "helper.removed_done": "Helper removed.",
    "helper.remove_confirm": "Click again to remove",
    "helper.remove_warn":
      "Removing the helper disconnects the tunnel and removes the kill switch and DNS override.",
    "btn.install_helper": "Install helper",
    "btn.update_helper": "Update helper",
    "btn.reinstall_helper": "Reinstall helper",
    "btn.remove_helper": "Remove helper",
    "vpn.title": "Always-on VPN",
    "vpn.body":
      "To keep traffic from leaving outside the tunnel, open Android's VPN settings, tap the gear next to Tessan, and turn on Always-on VPN and Block connections without VPN. Android then starts the tunnel at boot and blocks traffic while it is down.",
    "btn.vpn_settings": "Open VPN settings",
    "lang.label": "Language",
    "lang.auto": "System language",
    "btn.connection_log": "Connection log",
    "btn.back": "Back",
    "btn.copy_log": "Copy log",
    "btn.refresh": "Refresh",
    "log.share": "Share this only with your operator.",
    "log.empty": "No connection logs yet.",
    "log.group": "Diagnostic export and session history",
    "log.copied": "Connection log copied.",
    "log.saved": "Saved to {path}",
    "log.cleared": "Session records cleared.",
    "log.load_failed": "Could not load the connection log. {error}",
    "btn.export_json": "Export JSON",
    "btn.export_csv": "Export CSV",
    "btn.clear_log": "Clear session records",
  };

  // Same keys in the same order as the English table, so the two can be
  // compared line by line.
  const ru = {
    "status.disconnected": "Отключено",
    "status.connecting": "Подключение",
    "status.waiting_for_network": "Ожидание сети",
    "status.connected": "Подключено",
    "status.reconnecting": "Переподключение",
    "status.not_admitted": "Доступ не принят",
    "status.error": "Ошибка",
    "status.stopped": "Отключено",
    "detail.waiting": "VPN подключится снова, когда появится сеть.",
    "detail.error": "Что-то пошло не так.",
    "detail.could_not_connect": "Не удалось подключиться: {error}",
    "detail.not_admitted": "Сервер не принял этот профиль.",
    "detail.next_try": "Следующая попытка через {n} с",
    "detail.kill_blocking": "Аварийный выключатель блокирует трафик вне туннеля.",
    "label.status": "Состояние",
    "label.setup": "Настройка VPN",
    "switch.title": "Подключить / отключить",
    "switch.aria": "Подключить",
    "counter.sent": "Отправлено",
    "counter.received": "Получено",
    "counter.streams": "Потоки",
    "counter.dns": "DNS-запросы",
    "counter.dropped": "Отброшено",
    "profile.none": "Профиль не сохранён.",
    "profile.placeholder": "Вставьте профиль Tessan v5 или ссылку tessan5://",
    "profile.label": "Профиль или ссылка tessan5:// для импорта",
    "profile.enter": "Вставьте профиль Tessan v5 или ссылку tessan5://.",
    "profile.retired":
      "Ссылка Tessan v4, сохранённая прежней версией, удалена. Чтобы подключиться, импортируйте новый профиль v5.",
    "enroll.begin": "Запросить зашифрованный профиль",
    "enroll.show": "Показать открытый запрос",
    "enroll.pending": "Ожидается зашифрованный профиль от оператора.",
    "enroll.cancel": "Отменить регистрацию",
    "enroll.cancelled": "Регистрация отменена.",
    "enroll.share":
      "Передайте этот открытый запрос оператору по каналу с подтверждением личности, затем импортируйте полученный файл .tessan5.",
    "enroll.pin": "Выберите проверенный файл открытого ключа оператора signing.pub.",
    "enroll.failed": "Не удалось подготовить запрос регистрации.",
    "profile.stored": "На устройстве сохранён профиль Tessan v5.",
    "profile.disconnect": "Отключите VPN перед сменой настроек подключения.",
    "enroll.file": "Выберите зашифрованный файл .tessan5 размером не более 130 КиБ.",
    "profile.file": "Выберите файл .tessan5 размером не более 64 КиБ.",
    "profile.failed": "Не удалось импортировать профиль Tessan v5.",
    "profile.saved": "Профиль Tessan v5 импортирован.",
    "profile.cut":
      "Вставленный текст слишком длинный и был обрезан. Профиль Tessan не бывает таким длинным.",
    "profile.cut_shown":
      "Во вставленном тексте не найден профиль Tessan, и он обрезан до того, что может показать поле.",
    "profile.found": "В поле вставлен только профиль Tessan, найденный во вставленном тексте.",
    "drop.hint": "Перетащите сюда файл .tessan5 или снимок QR-кода, чтобы импортировать его",
    "chooser.profile": "Импорт профиля Tessan",
    "chooser.profile_filter": "Профили Tessan (.tessan5)",
    "chooser.signer": "Выбор ключа подписи оператора",
    "chooser.signer_filter": "Ключи подписи (.pub)",
    "chooser.image": "Выбор снимка QR-кода",
    "chooser.image_filter": "Изображения (PNG, JPEG)",
    "profile.removed": "Профиль удалён.",
    "profile.forget_warn":
      "Сохранённый профиль и его ключи будут удалены с этого устройства. Возможно, понадобится новый профиль от оператора.",
    "btn.save": "Сохранить профиль",
    "btn.scan": "Сканировать QR-код",
    "btn.clipboard": "Взять из буфера обмена",
    "btn.image": "QR-код из изображения",
    "btn.profile": "Импортировать профиль .tessan5",
    "btn.forget_profile": "Удалить профиль",
    "btn.forget_confirm": "Нажмите ещё раз, чтобы удалить профиль",
    "camera.permission": "Для сканирования нужен доступ к камере.",
    "vpn.denied": "Разрешение на VPN не выдано.",
    "btn.dismiss": "Скрыть",
    "btn.cancel": "Отмена",
    "btn.import": "Импортировать",
    "server.line": "Сервер {address}",
    "server.nat": "Сайты видят этот адрес как ваш.",
    "conn.list": "Сохранённые подключения",
    "conn.hint": "Выберите подключение. Импортированный профиль добавляется в этот список.",
    "conn.select": "Использовать {name}, {address}",
    "conn.select_one": "Использовать {name}",
    "conn.unnamed": "Подключение без названия",
    "conn.remove": "Удалить",
    "conn.remove_aria": "Удалить {name}",
    "conn.rename": "Переименовать",
    "conn.rename_aria": "Переименовать {name}",
    "conn.rename_field": "Название подключения",
    "conn.save_name": "Сохранить",
    "conn.removed": "Подключение удалено.",
    "conn.renamed": "Название сохранено.",
    "conn.error": "Сохранённые подключения недоступны: {error}",
    "conn.reset": "Удалить сохранённые подключения",
    "conn.reset_confirm": "Нажмите ещё раз, чтобы удалить все",
    "conn.reset_warn":
      "Будут удалены все сохранённые подключения и их ключи с этого устройства. Возможно, понадобятся новые профили от оператора.",
    "conn.remove_confirm": "Нажмите ещё раз, чтобы удалить",
    "conn.remove_confirm_aria": "Нажмите ещё раз, чтобы удалить {name}",
    "conn.remove_warn":
      "Удалить {name} ({address})? Его ключи будут удалены с этого устройства; возможно, понадобится новый профиль от оператора. Нажмите «Удалить» ещё раз для подтверждения.",
    "import.add_to_list": "Открыт профиль Tessan. Добавить его в сохранённые подключения?",
    "import.replace_setup": "Открыт профиль Tessan. Заменить им настройки VPN на этом устройстве?",
    "import.offer": "Открыт профиль Tessan. Импортировать его?",
    "import.done": "Профиль импортирован.",
    "import.failed":
      "Не удалось импортировать открытый профиль. Нажмите «Импортировать», чтобы попробовать снова.",
    "update.available": "Доступна версия {version} приложения Tessan.",
    "btn.update": "Скачать",
    "helper.title": "Помощник туннеля",
    "helper.checking": "Проверка помощника.",
    "helper.not_installed":
      "Не установлен. Он устанавливается при подключении (один запрос пароля администратора).",
    "helper.not_answering": "Установлен ({version}), но не отвечает.",
    "helper.installed": "Установлен, версия {version}.",
    "helper.update": "Доступно обновление ({version}).",
    "helper.kill_switch": "Аварийный выключатель: блокировать весь трафик вне туннеля",
    "helper.ks_warning":
      "Если аварийный выключатель отключён, трафик может уходить с вашего Mac без защиты, пока туннель не работает или переподключается.",
    "helper.allow_lan": "Оставить доступной локальную сеть",
    "helper.note":
      "Туннель продолжает работать, когда вы закрываете окно; отключить его или выйти можно в значке строки меню. При отключении аварийный выключатель снимается.",
    "helper.waiting": "Ожидание запроса пароля администратора.",
    "helper.installed_done": "Помощник установлен.",
    "helper.removed_done": "Помощник удалён.",
    "helper.remove_confirm": "Нажмите ещё раз, чтобы удалить",
    "helper.remove_warn":
      "Удаление помощника отключает туннель и снимает аварийный выключатель и подмену DNS.",
    "btn.install_helper": "Установить помощника",
    "btn.update_helper": "Обновить помощника",
    "btn.reinstall_helper": "Переустановить помощника",
    "btn.remove_helper": "Удалить помощника",
    "vpn.title": "Постоянный VPN",
    "vpn.body":
      "Чтобы трафик не уходил мимо туннеля, откройте настройки VPN в Android, нажмите на шестерёнку рядом с Tessan и включите «Постоянный VPN» и «Блокировать подключения без VPN». Тогда Android запускает туннель при включении устройства и блокирует трафик, пока он не работает.",
    "btn.vpn_settings": "Открыть настройки VPN",
    "lang.label": "Язык",
    "lang.auto": "Язык системы",
    "btn.connection_log": "Журнал подключений",
    "btn.back": "Назад",
    "btn.copy_log": "Копировать журнал",
    "btn.refresh": "Обновить",
    "log.share": "Показывайте это только своему оператору.",
    "log.empty": "Журнала подключений пока нет.",
    "log.group": "Экспорт диагностики и история сеансов",
    "log.copied": "Журнал подключений скопирован.",
    "log.saved": "Сохранено: {path}",
    "log.cleared": "Записи о сеансах удалены.",
    "log.load_failed": "Не удалось загрузить журнал подключений. {error}",
    "btn.export_json": "Экспорт JSON",
    "btn.export_csv": "Экспорт CSV",
    "btn.clear_log": "Удалить записи о сеансах",
  };

  const tables = { en, ru };

  // An explicit choice wins over the system; "auto" follows the system tag.
  function resolve(setting, systemTag) {
    if (LANGUAGES.includes(setting)) return setting;
    const base = String(systemTag ?? "")
      .toLowerCase()
      .split(/[-_]/)[0];
    return LANGUAGES.includes(base) ? base : "en";
  }

  // Negative and fractional counts fall through to "many" in Russian
  // because the remainders keep their sign and fraction.
  function pluralForm(code, n) {
    if (code !== "ru") return n === 1 ? "one" : "other";
    const m10 = n % 10;
    const m100 = n % 100;
    if (m10 === 1 && m100 !== 11) return "one";
    if ([2, 3, 4].includes(m10) && ![12, 13, 14].includes(m100)) return "few";
    return "many";
  }

  function lookUp(table, key) {
    return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
  }

  function pickPlural(code, set, n) {
    const form = pluralForm(code, n);
    if (set[form] !== undefined) return set[form];
    if (set.other !== undefined) return set.other;
    return set.one;
  }

  // A placeholder without a value stays visible, braces included, so a
  // missing parameter shows up instead of vanishing.
  function fillIn(text, params) {
    return text.replace(/\{(\w+)\}/g, (whole, name) => {
      if (!params || !Object.prototype.hasOwnProperty.call(params, name)) {
        return whole;
      }
      const value = params[name];
      return value === undefined || value === null ? whole : String(value);
    });
  }

  function create(code) {
    const table = lookUp(tables, code) || en;
    return function t(key, params) {
      let value = lookUp(table, key);
      if (value === undefined) value = lookUp(en, key);
      if (value === undefined) return String(key);
      if (typeof value === "object") {
        value = pickPlural(code, value, Number(params && params.n));
      }
      return fillIn(String(value), params);
    };
  }

  return { create, resolve, pluralForm, tables, LANGUAGES };
})();
