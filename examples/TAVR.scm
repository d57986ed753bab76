<?xml version="1.0" encoding="windows-1251"?>
<!--
  Демонстрационная схема параметров преобразователя ПМ8613.
  Адреса - байтовые адреса области параметров устройства. Вся область занимает
  одну непрерывную полосу адресов: устройство читает и пишет её одним блоком.
-->
<Object name="Преобразователь ПМ8613" desc="Область параметров преобразователя" lib="TAVR.dll" type="TAVR">
  <Object name="Связь" desc="Интерфейс связи с устройством" order="1">
    <UInt8 name="Адрес устройства" desc="Адрес в сети Modbus, от 1 до 247" ctrl="Edit" def="1"/>
    <UInt8 name="Скорость обмена" desc="Скорость обмена, бит/с" ctrl="Combo"
           enum="1200;2400;4800;9600;19200;38400;57600;115200" def="3"/>
    <UInt8 name="Чётность" desc="Контроль чётности байта" ctrl="Radio" enum="Нет;Чёт;Нечёт"
           field="1" bit="0" bitc="2" sep="Формат кадра"/>
    <UInt8 name="Два стоп-бита" desc="Два стоповых бита вместо одного" field="1" bit="2"/>
    <UInt8 name="Протокол" desc="Протокол обмена" ctrl="Combo" enum="Modbus RTU;Modbus ASCII;FT1.2"
           field="1" bit="4" bitc="2"
           onchange='SetEnabled(GetValue("Протокол") &lt;&gt; "FT1.2", "Тайм-аут ответа, мс")'/>
    <UInt16 name="Тайм-аут ответа, мс" desc="Время ожидания ответа ведущего" def="100" sep=""/>
    <UInt8 name="Задержка ответа, мс" desc="Пауза перед ответом устройства" def="5"/>
  </Object>
  <Object name="Измерение" desc="Номинальные значения и коэффициенты трансформации" order="2">
    <UInt16 name="Номинальное напряжение, В" def="100"/>
    <UInt16 name="Номинальный ток, мА" def="5000"/>
    <Float name="Кн" desc="Коэффициент трансформации напряжения" def="1" sep="Коэффициенты трансформации"/>
    <Float name="Кт" desc="Коэффициент трансформации тока" def="1"/>
  </Object>
  <Object name="Индикация" desc="Исполнение и строки индикатора" order="3">
    <UInt16 name="Исполнение устройства" desc="Модификация аппаратной части" addr="18" ctrl="Combo"
            enum="ПМ8613/1-4=1;ПМ8613/1-3;ПМ8613/2-4;ПМ8613/2-3" def="1"
            onchange='SetEnabled((GetValue("Исполнение устройства") = "ПМ8613/1-4") or (GetValue("Исполнение устройства") = "ПМ8613/1-3"), "Показывать токи")'/>
    <Array name="Строки индикатора" desc="Величина, показываемая в каждой строке" size="22" offs="1">
      <UInt8 name="Величина" ctrl="Combo"
             enum="P_;Pa;Pb;Pc;Q_;Qa;Qb;Qc;Ua;Ub;Uc;Uab;Uac;Ubc;Ia;Ib;Ic;F;S_;Sa;Sb;Sc;Пусто=255"/>
    </Array>
    <UInt8 name="Яркость" desc="Яркость индикатора" ctrl="Combo" enum="Низкая;Средняя;Высокая" def="1"
           field="2" bit="0" bitc="2"/>
    <UInt8 name="Показывать токи" desc="Строки токов на индикаторе" ctrl="Check" def="1"
           field="2" bit="7"/>
    <UInt8 name="Период обновления, с" desc="Период обновления индикатора" offs="1" def="0"/>
  </Object>
  <Object name="Аналоговые выходы" desc="Выходной сигнал преобразователя" addr="44" order="4">
    <UInt8 name="Вид выхода" desc="Токовый выход или выход напряжения" ctrl="Combo" enum="Ток;Напряжение"
           groups="Токовый выход;Выход напряжения" def="0"/>
    <UInt8 name="Диапазон тока" ctrl="Radio" enum="0-5 мА=0;4-20 мА=2;0-20 мА" group="0"/>
    <UInt16 name="Сопротивление нагрузки, Ом" def="500" group="0"/>
    <UInt16 name="Диапазон напряжения, мВ" def="10000" group="1"/>
    <Int8 name="Смещение нуля, мВ" def="0" group="1"/>
    <Int16 name="Поправка, ед. МЗР" desc="Поправка выходного сигнала" def="0"/>
    <UInt16 name="Величина выхода" desc="Номер величины на выходе" ctrl="Combo"
            enum="P_;Q_;S_;F;Ia;Ua" field="3" bit="0" bitc="4" sep="Назначение"/>
    <UInt16 name="Инверсия" desc="Обратная шкала" field="3" bit="4"/>
    <UInt16 name="Усреднение" desc="Число усредняемых измерений" ctrl="Combo" enum="1;2;4;8;16"
            field="3" bit="8" bitc="4" def="2"/>
  </Object>
  <Object name="Служебные" desc="Идентификация и служебные данные" addr="52" order="5">
    <UInt32 name="Заводской номер" format="Hex=TRUE" def="305419896"/>
    <UInt16 name="Маска событий" desc="Разрешённые события, по биту на событие" format="Hex=TRUE" def="255"/>
    <UInt8 desc="резерв"/>
    <UInt8 name="Версия схемы" def="3" order="9"/>
    <Int32 name="Поправка часов, с/сут" def="0"/>
  </Object>
  <List name="Уставки" desc="Пороги срабатывания сигнализации" offs="1" addr="64" order="6">
    <UInt8 name="Величина" ctrl="Combo" enum="P_;Q_;S_;F;Ia;Ib;Ic;Ua;Ub;Uc"/>
    <UInt8 name="Условие" ctrl="Radio" enum="Больше;Меньше"/>
    <Float name="Порог" def="0"/>
  </List>
</Object>
