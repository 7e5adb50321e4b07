<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::WifiBurnDlg</name>
    <message>
        <source>Erase all begin!</source>
        <translation>开始全部擦除！</translation>
    </message>
    <message>
        <source>%1 is no eFuse list: it has no complete entry (efuse_name, efuse_start_bit and efuse_bit_width with the same number) in the group EFUSE_CONFIG.</source>
        <translation>%1 不是 eFuse 列表：其 EFUSE_CONFIG 组中没有完整的条目（编号相同的 efuse_name、efuse_start_bit 和 efuse_bit_width）。</translation>
    </message>
    <message>
        <source>Please disconnect first.</source>
        <translation>请先断开连接。</translation>
    </message>
    <message>
        <source>Temp folder creation failed.</source>
        <translation>临时文件夹创建失败。</translation>
    </message>
    <message>
        <source>Multi-station burning is not available in this build.</source>
        <translation>此版本不支持多工位烧录。</translation>
    </message>
</context>
<context>
    <name>MenuSettingsSerial</name>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Robotic Arm Serial port parameters</source>
        <translation>机械臂串口参数</translation>
    </message>
    <message>
        <source>is use robotic arm serial port</source>
        <translation>是否使用机械臂串口</translation>
    </message>
    <message>
        <source> COM:</source>
        <translation> 串口:</translation>
    </message>
    <message>
        <source> Baud:</source>
        <translation> 波特率:</translation>
    </message>
    <message>
        <source> Data bit:</source>
        <translation> 数据位:</translation>
    </message>
    <message>
        <source> Stop bit:</source>
        <translation> 停止位:</translation>
    </message>
    <message>
        <source> Parity:</source>
        <translation> 校验位:</translation>
    </message>
    <message>
        <source> Flow ctrl:</source>
        <translation> 流控:</translation>
    </message>
    <message>
        <source> Pass info:</source>
        <translation> 成功指令:</translation>
    </message>
    <message>
        <source> Fail info:</source>
        <translation> 失败指令:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
</TS>
